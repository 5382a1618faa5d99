// Collects what the back end delivers and offers one call helper to the WebDriver test.
window.qaMessages = [];
const bridge = window.__VELMORA_IPC__;
if (bridge) {
  bridge.handler = (message) => window.qaMessages.push(message);
  for (const message of bridge.pending.splice(0)) bridge.handler(message);
}
window.qaInvoke = async (name, args) => {
  const response = await fetch("ipc://localhost/" + encodeURIComponent(name), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args || {}),
  });
  return { status: response.status, body: await response.text() };
};

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; ++i) c = crcTable[(c ^ bytes[i]) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A raw answer, taken as the page's shell module takes it when `shared` (the buffer handed to
// the dispatcher beside the response) or as a plain response body otherwise.
window.qaRaw = async (name, args, shared) => {
  const headers = { "Content-Type": "application/json" };
  if (shared) headers["x-velmora-raw-transfer"] = "1";
  const response = await fetch("ipc://localhost/" + encodeURIComponent(name), {
    method: "POST",
    headers,
    body: JSON.stringify(args || {}),
  });
  const id = response.headers.get("x-velmora-raw");
  let buffer;
  if (id) {
    buffer = bridge.rawPending.get(id);
    bridge.rawPending.delete(id);
  } else {
    buffer = await response.arrayBuffer();
  }
  if (!(buffer instanceof ArrayBuffer)) return { status: response.status, missing: id };
  const bytes = new Uint8Array(buffer);
  const crc = crc32(bytes);
  // The page owns its buffer: writing to it must work.
  if (bytes.length) bytes[0] ^= 255;
  const written = bytes.length === 0 || crc32(bytes) !== crc;
  return { status: response.status, shared: id !== null, size: bytes.length, crc, written };
};

// A raw body of `size` pattern bytes, taken from the middle of a larger buffer, handed to the
// shell through the extension and named in an echo call, which is then sent a second time.
window.qaSharedBody = async (size) => {
  const whole = new Uint8Array(size + 24);
  for (let i = 0; i < whole.length; ++i) whole[i] = (i * 13 + (i >> 10)) & 255;
  const body = whole.subarray(16, 16 + size);
  const share = window.__VELMORA_SHARE_BODY__;
  if (typeof share !== "function") return { missing: true };
  const id = await new Promise((resolve) => share(body, resolve) || resolve("not offered"));
  const send = async () => {
    const response = await fetch("ipc://localhost/qa_echo", {
      method: "POST",
      headers: { "Content-Type": "application/octet-stream", "x-velmora-part": "5", "x-velmora-shared-body": String(id) },
      body: new Uint8Array(0),
    });
    if (!response.ok) return { status: response.status, body: await response.text() };
    const echoed = new Uint8Array(await response.arrayBuffer());
    const prefix = String.fromCharCode(...echoed.subarray(0, 2));
    return { status: response.status, prefix, size: echoed.length - 2, same: crc32(echoed.subarray(2)) === crc32(body) };
  };
  return { first: await send(), again: await send() };
};
