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
 * Undoes one row's filter: the filtered bytes at `src[from…]` become the row at `dst[to…]`, with the
 * unfiltered row above at `up[above…]` (null for the first row). `src` and `dst` may be one buffer
 * when the row moves towards its start.
 */
export function unfilterRow(filter: number, src: Uint8Array, from: number, dst: Uint8Array, to: number, up: Uint8Array | null, above: number, stride: number, bpp: number): void {
  if (filter === 0 || (filter === 2 && !up)) dst.set(src.subarray(from, from + stride), to);
  else if (filter === 1 || (filter === 4 && !up)) {
    // Without a row above, the Paeth predictor is the left byte.
    for (let x = 0; x < bpp; x++) dst[to + x] = src[from + x];
    for (let x = bpp; x < stride; x++) dst[to + x] = src[from + x] + dst[to + x - bpp];
  } else if (filter === 2 && up) {
    for (let x = 0; x < stride; x++) dst[to + x] = src[from + x] + up[above + x];
  } else if (filter === 3 && !up) {
    for (let x = 0; x < bpp; x++) dst[to + x] = src[from + x];
    for (let x = bpp; x < stride; x++) dst[to + x] = src[from + x] + (dst[to + x - bpp] >> 1);
  } else if (filter === 3 && up) {
    for (let x = 0; x < bpp; x++) dst[to + x] = src[from + x] + (up[above + x] >> 1);
    for (let x = bpp; x < stride; x++) dst[to + x] = src[from + x] + ((dst[to + x - bpp] + up[above + x]) >> 1);
  } else if (filter === 4 && up) {
    for (let x = 0; x < bpp; x++) dst[to + x] = src[from + x] + up[above + x];
    for (let x = bpp; x < stride; x++) {
      const left = dst[to + x - bpp];
      const over = up[above + x];
      const corner = up[above + x - bpp];
      const pa = over > corner ? over - corner : corner - over;
      const pb = left > corner ? left - corner : corner - left;
      const sum = left + over - 2 * corner;
      const pc = sum < 0 ? -sum : sum;
      dst[to + x] = src[from + x] + (pa <= pb && pa <= pc ? left : pb <= pc ? over : corner);
    }
  } else throw new Error("Invalid PNG filter");
}

/**
 * Undoes the row filters in place: row y moves down to y × stride (its filter byte dropped), so
 * the answer is the front of the same buffer and no second image-sized buffer is made.
 */
export function unfilter(data: Uint8Array, height: number, stride: number, bpp: number): Uint8Array {
  // Every output byte lies before the bytes still to be read, so the rows can share a buffer.
  for (let y = 0; y < height; y++) unfilterRow(data[y * (stride + 1)], data, y * (stride + 1) + 1, data, y * stride, y > 0 ? data : null, (y - 1) * stride, stride, bpp);
  return data.subarray(0, height * stride);
}

/**
 * Cuts inflated bytes, arriving in parts of any size, into whole filtered rows (filter byte first).
 * A row inside one part is handed over in place; only a row split between parts is gathered.
 * Bytes after the last row are ignored. Answers whether every row has arrived.
 */
export function rowSplitter(stride: number, height: number, onRow: (bytes: Uint8Array, at: number) => void): { push: (part: Uint8Array) => void; complete: () => boolean } {
  const size = stride + 1;
  const gathered = new Uint8Array(size);
  let filled = 0;
  let rows = 0;
  const push = (part: Uint8Array) => {
    let at = 0;
    if (filled > 0 && rows < height) {
      const take = Math.min(size - filled, part.length);
      gathered.set(part.subarray(0, take), filled);
      filled += take;
      at = take;
      if (filled < size) return;
      filled = 0;
      rows++;
      onRow(gathered, 0);
    }
    for (; rows < height && part.length - at >= size; at += size) {
      rows++;
      onRow(part, at);
    }
    if (rows < height && at < part.length) {
      gathered.set(part.subarray(at), 0);
      filled = part.length - at;
    }
  };
  return { push, complete: () => rows === height };
}

/** One row of 8- or 16-bit samples of one colour type (at `rows[from…]`) to straight RGBA8 at `out[to…]`. */
export function expandRow(rows: Uint8Array, from: number, header: Header, palette: Uint8Array | null, transparency: Uint8Array | null, out: Uint8Array, to: number): void {
  const { width, depth, colourType } = header;
  const channels = CHANNELS[colourType];
  const wide = depth === 16 ? 2 : 1;
  const sample = (index: number) => rows[from + index * wide];
  const full = (index: number) => (wide === 2 ? (rows[from + index * 2] << 8) | rows[from + index * 2 + 1] : rows[from + index]);
  // Grey and RGB images name one transparent colour in 16-bit samples, whatever their depth.
  const key = colourType !== 3 && transparency && transparency.length >= 2 ? transparency : null;
  const keyAt = (channel: number) => (key ? (key[channel * 2] << 8) | key[channel * 2 + 1] : -1);
  for (let pixel = 0; pixel < width; pixel++) {
    const at = to + pixel * 4;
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
      const entry = rows[from + pixel];
      if (!palette || entry * 3 + 2 >= palette.length) throw new Error("Invalid PNG palette index");
      out[at] = palette[entry * 3];
      out[at + 1] = palette[entry * 3 + 1];
      out[at + 2] = palette[entry * 3 + 2];
      out[at + 3] = transparency && entry < transparency.length ? transparency[entry] : 255;
    }
  }
}

/** 8- or 16-bit samples of one colour type to straight RGBA8. */
export function expandToRgba(rows: Uint8Array, header: Header, palette: Uint8Array | null, transparency: Uint8Array | null): Uint8Array {
  const { width, height, depth, colourType } = header;
  // 8-bit RGBA rows already are the answer.
  if (colourType === 6 && depth === 8) return rows;
  const stride = (width * CHANNELS[colourType] * depth) / 8;
  const out = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) expandRow(rows, y * stride, header, palette, transparency, out, y * width * 4);
  return out;
}

/** A PNG's header, palette, transparency and image data parts, checked for what this decoder reads. */
export interface PngImage {
  header: Header;
  palette: Uint8Array | null;
  transparency: Uint8Array | null;
  parts: Uint8Array[];
}

/** The size a PNG's header names, when this decoder or the platform's gives the image at that size. */
export function pngSize(bytes: Uint8Array): { width: number; height: number } | null {
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52];
  if (bytes.length < 33 || signature.some((byte, at) => bytes[at] !== byte)) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const width = view.getUint32(16);
  const height = view.getUint32(20);
  return width > 0 && height > 0 && width <= MAX_SIDE && height <= MAX_SIDE ? { width, height } : null;
}

export function readPng(bytes: Uint8Array): PngImage {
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
  return { header, palette, transparency, parts };
}

/**
 * Inflates a PNG's image data through the platform's decompression stream and hands each row over
 * as straight RGBA8 (`rgba[at…]`) as soon as it is unfiltered: nothing image-sized is gathered on
 * the way. With `into` (width × height × 4 bytes) the rows are written there; without it only the
 * current and the previous row are kept.
 */
export async function streamPngRows(image: PngImage, onRow: (rgba: Uint8Array, at: number, y: number) => void, into?: Uint8Array): Promise<void> {
  const { header, palette, transparency, parts } = image;
  const { width, height } = header;
  const bpp = (CHANNELS[header.colourType] * header.depth) / 8;
  const stride = width * bpp;
  const rgba8 = header.colourType === 6 && header.depth === 8;
  // 8-bit RGBA rows unfilter straight into the answer; other layouts through two rows of samples.
  const direct = rgba8 && into !== undefined;
  const samples = direct ? into : new Uint8Array(2 * stride);
  const expanded = rgba8 ? null : (into ?? new Uint8Array(width * 4));
  let y = 0;
  const rows = rowSplitter(stride, height, (bytes, at) => {
    const to = direct ? y * stride : (y & 1) * stride;
    const above = direct ? to - stride : ((y - 1) & 1) * stride;
    unfilterRow(bytes[at], bytes, at + 1, samples, to, y > 0 ? samples : null, above, stride, bpp);
    if (!expanded) onRow(samples, to, y);
    else {
      const out = into ? y * width * 4 : 0;
      expandRow(samples, to, header, palette, transparency, expanded, out);
      onRow(expanded, out, y);
    }
    y++;
  });
  const stream = new DecompressionStream("deflate");
  const writer = stream.writable.getWriter();
  const writing = (async () => {
    for (const part of parts) await writer.write(part as Uint8Array<ArrayBuffer>);
    await writer.close();
  })();
  // A failed write shows up as a failed read below.
  writing.catch(() => {});
  const reader = stream.readable.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    rows.push(value);
  }
  await writing;
  if (!rows.complete()) throw new Error("Truncated PNG data");
}

export async function decodePngPixels(bytes: Uint8Array): Promise<Pixels> {
  const image = readPng(bytes);
  const data = new Uint8Array(image.header.width * image.header.height * 4);
  await streamPngRows(image, () => {}, data);
  return { width: image.header.width, height: image.header.height, data };
}
