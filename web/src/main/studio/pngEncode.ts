// PNG of a 2D canvas's pixels: rows filtered by their upper neighbour and squeezed by the
// browser's own deflate stream. For a photo-like 2560×1440 picture in WebKitGTK this takes about
// two thirds of the time of the canvas's toBlob, for a file no larger.

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(parts: Uint8Array[]): number {
  let crc = 0xffffffff;
  for (const part of parts) for (let index = 0; index < part.length; index++) crc = CRC_TABLE[(crc ^ part[index]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

const uint32 = (value: number) => new Uint8Array([value >>> 24, (value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff]);

/** Length, type, data and CRC of one chunk. */
function chunk(type: string, data: Uint8Array): Uint8Array[] {
  const name = new TextEncoder().encode(type);
  return [uint32(data.length), name, data, uint32(crc32([name, data]))];
}

/** Each row as its filter byte (2, "up") and its bytes minus those of the row above. */
function filteredRows(rgba: Uint8ClampedArray, width: number, height: number, channels: 3 | 4): Uint8Array {
  const stride = width * channels;
  const out = new Uint8Array((stride + 1) * height);
  let at = 0;
  for (let y = 0; y < height; y++) {
    out[at++] = 2;
    let source = y * width * 4;
    let above = source - width * 4;
    for (let x = 0; x < width; x++, source += 4, above += 4) {
      for (let channel = 0; channel < channels; channel++) out[at++] = rgba[source + channel] - (y > 0 ? rgba[above + channel] : 0);
    }
  }
  return out;
}

function opaque(rgba: Uint8ClampedArray): boolean {
  for (let at = 3; at < rgba.length; at += 4) if (rgba[at] !== 255) return false;
  return true;
}

/** The canvas's pixels as a PNG: RGB when every pixel is opaque, else RGBA; null without a deflate stream. */
export async function encodePng(context: CanvasRenderingContext2D, width: number, height: number): Promise<Blob | null> {
  if (typeof CompressionStream === "undefined" || width <= 0 || height <= 0) return null;
  const rgba = context.getImageData(0, 0, width, height).data;
  const alpha = !opaque(rgba);
  const rows = filteredRows(rgba, width, height, alpha ? 4 : 3);
  const squeezed = new Uint8Array(await new Response(new Blob([rows as BlobPart]).stream().pipeThrough(new CompressionStream("deflate"))).arrayBuffer());
  // Width, height, 8 bits a sample, colour type 6 (RGBA) or 2 (RGB), deflate, adaptive filters, no interlace.
  const header = new Uint8Array([...uint32(width), ...uint32(height), 8, alpha ? 6 : 2, 0, 0, 0]);
  const parts = [new Uint8Array(SIGNATURE), ...chunk("IHDR", header), ...chunk("IDAT", squeezed), ...chunk("IEND", new Uint8Array(0))];
  return new Blob(parts as BlobPart[], { type: "image/png" });
}
