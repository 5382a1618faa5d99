// A lossless WebP (VP8L) writer for two-colour images, enough for the generated item icons.
// Every prefix code is a "simple" code of one or two symbols, so a pixel costs at most one bit per
// channel that differs between the two colours and the file stays a few hundred bytes.

class BitWriter {
  bytes = [];
  current = 0;
  used = 0;

  write(value, count) {
    for (let bit = 0; bit < count; bit += 1) {
      this.current |= ((value >>> bit) & 1) << this.used;
      this.used += 1;
      if (this.used === 8) {
        this.bytes.push(this.current);
        this.current = 0;
        this.used = 0;
      }
    }
  }

  finish() {
    if (this.used > 0) this.bytes.push(this.current);
    return Uint8Array.from(this.bytes);
  }
}

// A simple prefix code over the distinct values; canonical order gives the smaller symbol code 0.
function writeSimpleCode(writer, symbols) {
  const sorted = [...new Set(symbols)].sort((a, b) => a - b);
  writer.write(1, 1); // simple code
  writer.write(sorted.length - 1, 1);
  const first = sorted[0];
  if (first < 2) {
    writer.write(0, 1);
    writer.write(first, 1);
  } else {
    writer.write(1, 1);
    writer.write(first, 8);
  }
  if (sorted.length === 2) writer.write(sorted[1], 8);
  return sorted;
}

function channels(colour) {
  return { a: (colour >>> 24) & 0xff, r: (colour >>> 16) & 0xff, g: (colour >>> 8) & 0xff, b: colour & 0xff };
}

/**
 * Encodes a width x height image whose pixel (x, y) is `foreground` where `mask(x, y)` is true and
 * `background` elsewhere; colours are 0xAARRGGBB.
 */
export function encodeTwoColourWebp(width, height, background, foreground, mask) {
  const writer = new BitWriter();
  const back = channels(background);
  const fore = channels(foreground);
  const alphaUsed = back.a !== 0xff || fore.a !== 0xff;
  writer.write(0x2f, 8);
  writer.write(width - 1, 14);
  writer.write(height - 1, 14);
  writer.write(alphaUsed ? 1 : 0, 1);
  writer.write(0, 3); // version
  writer.write(0, 1); // no transforms
  writer.write(0, 1); // no colour cache
  writer.write(0, 1); // one prefix-code group for the whole image
  const order = ["g", "r", "b", "a"];
  const codes = {};
  for (const name of order) codes[name] = writeSimpleCode(writer, [back[name], fore[name]]);
  writeSimpleCode(writer, [0]); // distance code, never used
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const pixel = mask(x, y) ? fore : back;
      for (const name of order) {
        if (codes[name].length === 2) writer.write(codes[name].indexOf(pixel[name]), 1);
      }
    }
  }
  const payload = writer.finish();
  const padded = payload.length + (payload.length & 1);
  const file = new Uint8Array(20 + padded);
  const view = new DataView(file.buffer);
  file.set([0x52, 0x49, 0x46, 0x46], 0); // RIFF
  view.setUint32(4, 12 + padded, true);
  file.set([0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38, 0x4c], 8); // WEBPVP8L
  view.setUint32(16, payload.length, true);
  file.set(payload, 20);
  return file;
}
