// Straight RGBA pixels of a PNG, decoded in script: inflate through the platform's decompression
// stream, undo the row filters, expand to 8-bit RGBA. No canvas and no GPU are involved, so the
// colour of nearly transparent pixels survives and it runs in a worker.
import type { Pixels } from "./stickerBake";

/** Thrown for valid PNGs this decoder does not read (interlaced, under 8 bits, very large). */
export class UnsupportedPng extends Error {}

const CHANNELS: Record<number, number> = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };
const MAX_SIDE = 8192;

interface Header {
  width: number;
  height: number;
  depth: number;
  colourType: number;
}

/**
 * Inflates the image data straight into one buffer of the size the header promises: the
 * parts go to the platform's decompression stream as they are, and nothing is gathered twice.
 */
async function inflate(parts: Uint8Array[], size: number): Promise<Uint8Array> {
  const stream = new DecompressionStream("deflate");
  const writer = stream.writable.getWriter();
  const writing = (async () => {
    for (const part of parts) await writer.write(part as Uint8Array<ArrayBuffer>);
    await writer.close();
  })();
  // A failed write shows up as a failed read below.
  writing.catch(() => {});
  const out = new Uint8Array(size);
  const reader = stream.readable.getReader();
  let filled = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    const room = Math.min(value.length, size - filled);
    out.set(room === value.length ? value : value.subarray(0, room), filled);
    filled += room;
  }
  await writing;
  if (filled < size) throw new Error("Truncated PNG data");
  return out;
}

/**
 * Undoes the row filters in place: row y moves down to y × stride (its filter byte dropped), so
 * the answer is the front of the same buffer and no second image-sized buffer is made.
 */
export function unfilter(data: Uint8Array, height: number, stride: number, bpp: number): Uint8Array {
  for (let y = 0; y < height; y++) {
    const filter = data[y * (stride + 1)];
    const from = y * (stride + 1) + 1;
    const row = y * stride;
    const up = row - stride;
    // Every output byte lies before the bytes still to be read, so the rows can share a buffer.
    if (filter === 0 || (filter === 2 && y === 0)) data.copyWithin(row, from, from + stride);
    else if (filter === 1) {
      for (let x = 0; x < bpp; x++) data[row + x] = data[from + x];
      for (let x = bpp; x < stride; x++) data[row + x] = data[from + x] + data[row + x - bpp];
    } else if (filter === 2) {
      for (let x = 0; x < stride; x++) data[row + x] = data[from + x] + data[up + x];
    } else if (filter === 3 && y === 0) {
      for (let x = 0; x < bpp; x++) data[row + x] = data[from + x];
      for (let x = bpp; x < stride; x++) data[row + x] = data[from + x] + (data[row + x - bpp] >> 1);
    } else if (filter === 3) {
      for (let x = 0; x < bpp; x++) data[row + x] = data[from + x] + (data[up + x] >> 1);
      for (let x = bpp; x < stride; x++) data[row + x] = data[from + x] + ((data[row + x - bpp] + data[up + x]) >> 1);
    } else if (filter === 4 && y === 0) {
      // Without a row above, the predictor is the left byte.
      for (let x = 0; x < bpp; x++) data[row + x] = data[from + x];
      for (let x = bpp; x < stride; x++) data[row + x] = data[from + x] + data[row + x - bpp];
    } else if (filter === 4) {
      for (let x = 0; x < bpp; x++) data[row + x] = data[from + x] + data[up + x];
      for (let x = bpp; x < stride; x++) {
        const left = data[row + x - bpp];
        const above = data[up + x];
        const corner = data[up + x - bpp];
        const pa = above > corner ? above - corner : corner - above;
        const pb = left > corner ? left - corner : corner - left;
        const sum = left + above - 2 * corner;
        const pc = sum < 0 ? -sum : sum;
        data[row + x] = data[from + x] + (pa <= pb && pa <= pc ? left : pb <= pc ? above : corner);
      }
    } else throw new Error("Invalid PNG filter");
  }
  return data.subarray(0, height * stride);
}

/** 8- or 16-bit samples of one colour type to straight RGBA8. */
export function expandToRgba(rows: Uint8Array, header: Header, palette: Uint8Array | null, transparency: Uint8Array | null): Uint8Array {
  const { width, height, depth, colourType } = header;
  // 8-bit RGBA rows already are the answer.
  if (colourType === 6 && depth === 8) return rows;
  const channels = CHANNELS[colourType];
  const wide = depth === 16 ? 2 : 1;
  const out = new Uint8Array(width * height * 4);
  const sample = (index: number) => rows[index * wide];
  const full = (index: number) => (wide === 2 ? (rows[index * 2] << 8) | rows[index * 2 + 1] : rows[index]);
  // Grey and RGB images name one transparent colour in 16-bit samples, whatever their depth.
  const key = colourType !== 3 && transparency && transparency.length >= 2 ? transparency : null;
  const keyAt = (channel: number) => (key ? (key[channel * 2] << 8) | key[channel * 2 + 1] : -1);
  const pixels = width * height;
  for (let pixel = 0; pixel < pixels; pixel++) {
    const at = pixel * 4;
    const first = pixel * channels;
    if (colourType === 6) {
      out[at] = sample(first);
      out[at + 1] = sample(first + 1);
      out[at + 2] = sample(first + 2);
      out[at + 3] = sample(first + 3);
    } else if (colourType === 2) {
      out[at] = sample(first);
      out[at + 1] = sample(first + 1);
      out[at + 2] = sample(first + 2);
      const keyed = key !== null && full(first) === keyAt(0) && full(first + 1) === keyAt(1) && full(first + 2) === keyAt(2);
      out[at + 3] = keyed ? 0 : 255;
    } else if (colourType === 0 || colourType === 4) {
      const grey = sample(first);
      out[at] = out[at + 1] = out[at + 2] = grey;
      out[at + 3] = colourType === 4 ? sample(first + 1) : key !== null && full(first) === keyAt(0) ? 0 : 255;
    } else {
      const entry = rows[pixel];
      if (!palette || entry * 3 + 2 >= palette.length) throw new Error("Invalid PNG palette index");
      out[at] = palette[entry * 3];
      out[at + 1] = palette[entry * 3 + 1];
      out[at + 2] = palette[entry * 3 + 2];
      out[at + 3] = transparency && entry < transparency.length ? transparency[entry] : 255;
    }
  }
  return out;
}

export async function decodePngPixels(bytes: Uint8Array): Promise<Pixels> {
  if (bytes.length < 33 || bytes[0] !== 0x89 || bytes[1] !== 0x50 || bytes[2] !== 0x4e || bytes[3] !== 0x47) throw new Error("Invalid PNG");
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let header: Header | null = null;
  let interlaced = false;
  let palette: Uint8Array | null = null;
  let transparency: Uint8Array | null = null;
  const parts: Uint8Array[] = [];
  for (let at = 8; at + 8 <= bytes.length; ) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
    const body = at + 8;
    if (body + length > bytes.length) throw new Error("Truncated PNG");
    const chunk = bytes.subarray(body, body + length);
    if (type === "IHDR") {
      header = { width: view.getUint32(body), height: view.getUint32(body + 4), depth: bytes[body + 8], colourType: bytes[body + 9] };
      interlaced = bytes[body + 12] !== 0;
    } else if (type === "PLTE") palette = chunk;
    else if (type === "tRNS") transparency = chunk;
    else if (type === "IDAT") parts.push(chunk);
    else if (type === "IEND") break;
    at = body + length + 4;
  }
  if (!header || header.width === 0 || header.height === 0 || parts.length === 0) throw new Error("Invalid PNG");
  const channels = CHANNELS[header.colourType];
  if (channels === undefined) throw new Error("Invalid PNG colour type");
  if (interlaced || (header.depth !== 8 && header.depth !== 16) || (header.colourType === 3 && header.depth !== 8) || header.width > MAX_SIDE || header.height > MAX_SIDE) {
    throw new UnsupportedPng("PNG layout left to the platform decoder");
  }
  const bpp = (channels * header.depth) / 8;
  const stride = header.width * bpp;
  const data = await inflate(parts, header.height * (stride + 1));
  const rows = unfilter(data, header.height, stride, bpp);
  return { width: header.width, height: header.height, data: expandToRgba(rows, header, palette, transparency) };
}
