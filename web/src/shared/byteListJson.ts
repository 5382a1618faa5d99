// A JSON document holding a large byte list as an array of numbers, written straight into UTF-8
// bytes: the same text as JSON.stringify gives, without an array of millions of numbers and a
// string of tens of millions of characters on the way.

const COMMA = 0x2c;
const ZERO = 0x30;

/** `before` + "[b0,b1,…]" + `after`, as UTF-8 bytes. */
export function byteListJson(before: string, bytes: Uint8Array, after: string): Uint8Array {
  const encoder = new TextEncoder();
  const head = encoder.encode(before + "[");
  const tail = encoder.encode("]" + after);
  // At most three digits and a comma a byte.
  const out = new Uint8Array(head.length + bytes.length * 4 + tail.length);
  out.set(head, 0);
  let at = head.length;
  for (let index = 0; index < bytes.length; index++) {
    if (index > 0) out[at++] = COMMA;
    const value = bytes[index];
    if (value >= 100) {
      const hundreds = (value / 100) | 0;
      out[at++] = ZERO + hundreds;
      out[at++] = ZERO + (((value - hundreds * 100) / 10) | 0);
    } else if (value >= 10) out[at++] = ZERO + ((value / 10) | 0);
    out[at++] = ZERO + (value % 10);
  }
  out.set(tail, at);
  return out.subarray(0, at + tail.length);
}
