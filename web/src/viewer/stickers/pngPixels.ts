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

async function inflate(compressed: Uint8Array): Promise<Uint8Array> {
  const stream = new Blob([compressed as Uint8Array<ArrayBuffer>]).stream().pipeThrough(new DecompressionStream("deflate"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

function paeth(a: number, b: number, c: number): number {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/** Undoes the row filters; answers the unfiltered rows without their filter bytes. */
export function unfilter(data: Uint8Array, height: number, stride: number, bpp: number): Uint8Array {
  const out = new Uint8Array(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = data[y * (stride + 1)];
    const from = y * (stride + 1) + 1;
    const row = y * stride;
    const up = row - stride;
    const first = y > 0;
    // One loop per filter: the per-byte work stays free of branches on the filter type.
    if (filter === 0) out.set(data.subarray(from, from + stride), row);
    else if (filter === 1) {
      for (let x = 0; x < stride; x++) out[row + x] = data[from + x] + (x >= bpp ? out[row + x - bpp] : 0);
    } else if (filter === 2) {
      for (let x = 0; x < stride; x++) out[row + x] = data[from + x] + (first ? out[up + x] : 0);
    } else if (filter === 3) {
      for (let x = 0; x < stride; x++) out[row + x] = data[from + x] + (((x >= bpp ? out[row + x - bpp] : 0) + (first ? out[up + x] : 0)) >> 1);
    } else if (filter === 4) {
      for (let x = 0; x < stride; x++) {
        const left = x >= bpp ? out[row + x - bpp] : 0;
        const above = first ? out[up + x] : 0;
        const corner = first && x >= bpp ? out[up + x - bpp] : 0;
        out[row + x] = data[from + x] + paeth(left, above, corner);
      }
    } else throw new Error("Invalid PNG filter");
  }
  return out;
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
  const compressed = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    compressed.set(part, offset);
    offset += part.length;
  }
  const bpp = (channels * header.depth) / 8;
  const stride = header.width * bpp;
  const data = await inflate(compressed);
  if (data.length < header.height * (stride + 1)) throw new Error("Truncated PNG data");
  const rows = unfilter(data, header.height, stride, bpp);
  return { width: header.width, height: header.height, data: expandToRgba(rows, header, palette, transparency) };
}
