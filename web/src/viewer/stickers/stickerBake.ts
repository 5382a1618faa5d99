// Per-pixel work of the native sticker material: colour with tint, saturation and worn alpha, and
// the glitter normal, roughness and metalness maps. Plain typed arrays of straight RGBA pixels.
import { Quaternion, Vector3, Matrix4 } from "three";

export interface Pixels {
  width: number;
  height: number;
  /** Straight (not premultiplied) RGBA, 4 bytes per pixel. */
  data: Uint8Array | Uint8ClampedArray;
}

/** How much of a sticker pixel survives the wear; S is its wear source (0 … 255). */
export function wearAlpha(source: number, scratch: number, wear: number): number {
  if (wear >= 1) return 0;
  const coverage = Math.min(1, Math.max(0, source / 14));
  if (wear <= 0) return coverage;
  const resistance = 0.56 + source / 580;
  const survive = Math.min(1, Math.max(0, ((scratch / 255) * resistance - wear ** 1.28) * 19 + 0.5));
  return coverage * survive;
}

/** How a sticker's colour is baked, apart from its colour image. */
export interface ColourSettings {
  tint: [number, number, number];
  saturation: number;
  wear: number;
  /** Red channel is the wear source; without it the pixel's own alpha is. */
  wearImage?: Pixels;
  /** Red channel is the scratch value, used only while the sticker is worn. */
  scratches?: Pixels;
}

export interface ColourBakeInput extends ColourSettings {
  colour: Pixels;
}

const clampByte = (value: number) => Math.min(255, Math.max(0, Math.round(value)));

/**
 * Nearest-pixel lookup of another image at the same relative position as a pixel of a
 * width × height image: per-column and per-row offsets, computed once per image.
 */
interface Lookup {
  data: Uint8Array | Uint8ClampedArray;
  columns: Int32Array;
  rows: Int32Array;
}

function lookup(image: Pixels, width: number, height: number): Lookup {
  const columns = new Int32Array(width);
  const rows = new Int32Array(height);
  for (let x = 0; x < width; x += 1) columns[x] = Math.min(image.width - 1, Math.floor(((x + 0.5) / width) * image.width)) * 4;
  for (let y = 0; y < height; y += 1) rows[y] = Math.min(image.height - 1, Math.floor(((y + 0.5) / height) * image.height)) * image.width * 4;
  return { data: image.data, columns, rows };
}

const sameSize = (image: Pixels | undefined, width: number, height: number) => !image || (image.width === width && image.height === height);

/** Rows [from, to) of the colour bake; `out` holds the whole image. */
export type RowBake = (from: number, to: number) => void;

/** One row of the colour bake: the colour row's straight RGBA at `src[at…]` into row y of `out`. */
export type ColourRowBake = (src: Uint8Array | Uint8ClampedArray, at: number, y: number) => void;

/** The colour bake one row at a time, for a width × height colour image. */
export function colourRowBake({ tint, saturation, wear, wearImage, scratches }: ColourSettings, width: number, height: number, out: Uint8ClampedArray): ColourRowBake {
  const wearSource = wearImage ? lookup(wearImage, width, height) : null;
  const scratch = wear > 0 && scratches ? lookup(scratches, width, height) : null;
  // Alpha depends only on the two source bytes: one table of 256 × 256 answers.
  const alphaOf = new Uint8ClampedArray(256 * 256);
  for (let s = 0; s < 256; s += 1) for (let c = 0; c < 256; c += 1) alphaOf[s * 256 + c] = clampByte(wearAlpha(s, c, wear) * 255);
  const [tr, tg, tb] = tint;
  if (!wearSource && !scratch) {
    // The common case, read from the colour row alone.
    return (src, at, y) => {
      const row = y * width * 4;
      for (let x = 0; x < width * 4; x += 4) {
        const r = src[at + x], g = src[at + x + 1], b = src[at + x + 2], a = src[at + x + 3];
        const luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        out[row + x] = (luma + (r - luma) * saturation) * tr;
        out[row + x + 1] = (luma + (g - luma) * saturation) * tg;
        out[row + x + 2] = (luma + (b - luma) * saturation) * tb;
        out[row + x + 3] = alphaOf[a * 256 + a];
      }
    };
  }
  return (src, at, y) => {
    const row = y * width * 4;
    for (let x = 0; x < width; x += 1) {
      const from = at + x * 4;
      const to = row + x * 4;
      const r = src[from], g = src[from + 1], b = src[from + 2];
      const luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      out[to] = (luma + (r - luma) * saturation) * tr;
      out[to + 1] = (luma + (g - luma) * saturation) * tg;
      out[to + 2] = (luma + (b - luma) * saturation) * tb;
      const source = wearSource ? wearSource.data[wearSource.rows[y] + wearSource.columns[x]] : src[from + 3];
      const scratchValue = scratch ? scratch.data[scratch.rows[y] + scratch.columns[x]] : source;
      out[to + 3] = alphaOf[source * 256 + scratchValue];
    }
  };
}

export function colourBakeRows(input: ColourBakeInput, out: Uint8ClampedArray): RowBake {
  const { width, height, data } = input.colour;
  const bakeRow = colourRowBake(input, width, height, out);
  return (from, to) => {
    for (let y = from; y < to; y += 1) bakeRow(data, y * width * 4, y);
  };
}

export function bakeStickerColour(input: ColourBakeInput): Uint8ClampedArray {
  const out = new Uint8ClampedArray(input.colour.width * input.colour.height * 4);
  colourBakeRows(input, out)(0, input.colour.height);
  return out;
}

export interface GlitterInput {
  width: number;
  height: number;
  glitterNormal: Pixels;
  glitterMask: Pixels;
  normal?: Pixels;
  roughness?: Pixels;
}

export interface GlitterMaps {
  normal: Uint8ClampedArray;
  roughness: Uint8ClampedArray;
  metalness: Uint8ClampedArray;
}

export function glitterBakeRows(input: GlitterInput, maps: GlitterMaps): RowBake {
  const { width, height, glitterNormal, glitterMask, normal, roughness } = input;
  if ([glitterNormal, glitterMask, normal, roughness].every((image) => sameSize(image, width, height))) return sameSizeGlitterRows(input, maps);
  const glitter = lookup(glitterNormal, width, height);
  const mask = lookup(glitterMask, width, height);
  const base = normal ? lookup(normal, width, height) : null;
  const rough = roughness ? lookup(roughness, width, height) : null;
  return (from, to) => {
    for (let y = from; y < to; y += 1) {
      for (let x = 0; x < width; x += 1) {
        const at = (y * width + x) * 4;
        const g = glitter.rows[y] + glitter.columns[x];
        const m = (mask.data[mask.rows[y] + mask.columns[x]] / 255) * (glitter.data[g + 3] / 255);
        const b = base ? base.rows[y] + base.columns[x] : 0;
        let nx = (base ? base.data[b] / 127.5 - 1 : 0) + (glitter.data[g] / 127.5 - 1) * m;
        let ny = (base ? base.data[b + 1] / 127.5 - 1 : 0) + (glitter.data[g + 1] / 127.5 - 1) * m;
        let nz = (base ? base.data[b + 2] / 127.5 - 1 : 1) * (1 + (glitter.data[g + 2] / 127.5 - 2) * m);
        const length = Math.sqrt(nx * nx + ny * ny + nz * nz);
        if (length > 0) {
          nx /= length;
          ny /= length;
          nz /= length;
        }
        maps.normal[at] = (nx + 1) * 127.5;
        maps.normal[at + 1] = (ny + 1) * 127.5;
        maps.normal[at + 2] = (nz + 1) * 127.5;
        maps.normal[at + 3] = 255;
        const r = rough ? rough.data[rough.rows[y] + rough.columns[x]] : 153;
        const grey = r + (55 - r) * m;
        maps.roughness[at] = grey;
        maps.roughness[at + 1] = grey;
        maps.roughness[at + 2] = grey;
        maps.roughness[at + 3] = 255;
        maps.metalness[at + 2] = m * 255;
        maps.metalness[at + 3] = 255;
      }
    }
  };
}

// Per-byte terms of the glitter bake, worked out once: the same numbers as the division each time.
const BYTE_UNIT = Float64Array.from({ length: 256 }, (_, value) => value / 255);
const BYTE_SIGNED = Float64Array.from({ length: 256 }, (_, value) => value / 127.5 - 1);
const BYTE_SIGNED_LESS_ONE = Float64Array.from({ length: 256 }, (_, value) => value / 127.5 - 2);

/** The glitter bake when every image already has the maps' size: each pixel reads its own place. */
function sameSizeGlitterRows({ width, glitterNormal, glitterMask, normal, roughness }: GlitterInput, maps: GlitterMaps): RowBake {
  const glitter = glitterNormal.data;
  const mask = glitterMask.data;
  const base = normal?.data;
  const rough = roughness?.data;
  const normalOut = maps.normal;
  const roughnessOut = maps.roughness;
  const metalnessOut = maps.metalness;
  return (from, to) => {
    for (let at = from * width * 4; at < to * width * 4; at += 4) {
      // Every read of a pixel comes before its writes: the maps may lie over the images.
      const r = rough ? rough[at] : 153;
      const m = BYTE_UNIT[mask[at]] * BYTE_UNIT[glitter[at + 3]];
      let nx = (base ? BYTE_SIGNED[base[at]] : 0) + BYTE_SIGNED[glitter[at]] * m;
      let ny = (base ? BYTE_SIGNED[base[at + 1]] : 0) + BYTE_SIGNED[glitter[at + 1]] * m;
      let nz = (base ? BYTE_SIGNED[base[at + 2]] : 1) * (1 + BYTE_SIGNED_LESS_ONE[glitter[at + 2]] * m);
      const length = Math.sqrt(nx * nx + ny * ny + nz * nz);
      if (length > 0) {
        nx /= length;
        ny /= length;
        nz /= length;
      }
      normalOut[at] = (nx + 1) * 127.5;
      normalOut[at + 1] = (ny + 1) * 127.5;
      normalOut[at + 2] = (nz + 1) * 127.5;
      normalOut[at + 3] = 255;
      const grey = r + (55 - r) * m;
      roughnessOut[at] = grey;
      roughnessOut[at + 1] = grey;
      roughnessOut[at + 2] = grey;
      roughnessOut[at + 3] = 255;
      metalnessOut[at + 2] = m * 255;
      metalnessOut[at + 3] = 255;
    }
  };
}

export function emptyGlitterMaps(width: number, height: number): GlitterMaps {
  return {
    normal: new Uint8ClampedArray(width * height * 4),
    roughness: new Uint8ClampedArray(width * height * 4),
    metalness: new Uint8ClampedArray(width * height * 4),
  };
}

/**
 * Maps for a glitter bake that owns its images. Fresh memory for 2048² maps is slow to come by, so
 * where every image has the maps' size (each pixel then reads only its own place, before writing
 * it) the normal and roughness maps are written over the glitter normal and mask images.
 */
/** Whether a glitter bake may write its normal and roughness maps over the images it owns. */
export function bakesOverImages(input: GlitterInput): boolean {
  const { width, height, glitterNormal, glitterMask, normal, roughness } = input;
  const size = width * height * 4;
  const whole = (image: Pixels) => image.data.byteOffset === 0 && image.data.byteLength === size && image.data.buffer.byteLength === size;
  const fits = [glitterNormal, glitterMask, normal, roughness].every((image) => sameSize(image, width, height));
  return fits && whole(glitterNormal) && whole(glitterMask) && glitterNormal.data.buffer !== glitterMask.data.buffer;
}

export function glitterMapsOver(input: GlitterInput): GlitterMaps {
  const { width, height, glitterNormal, glitterMask } = input;
  if (!bakesOverImages(input)) return emptyGlitterMaps(width, height);
  return {
    normal: new Uint8ClampedArray(glitterNormal.data.buffer),
    roughness: new Uint8ClampedArray(glitterMask.data.buffer),
    metalness: new Uint8ClampedArray(width * height * 4),
  };
}

export function bakeGlitterMaps(input: GlitterInput): GlitterMaps {
  const maps = emptyGlitterMaps(input.width, input.height);
  glitterBakeRows(input, maps)(0, input.height);
  return maps;
}

/**
 * Runs a row bake in slices of about `budgetMs`, giving the page a turn between slices so that
 * a large sticker never holds the main thread for long.
 */
export async function bakeInSlices(height: number, bake: RowBake, budgetMs = 12, signal?: AbortSignal): Promise<void> {
  let rows = 16;
  for (let y = 0; y < height; ) {
    signal?.throwIfAborted();
    const started = performance.now();
    const end = Math.min(height, y + rows);
    bake(y, end);
    const spent = performance.now() - started;
    y = end;
    // Grow or shrink the slice towards the budget.
    rows = Math.max(1, Math.round(rows * Math.min(4, Math.max(0.25, budgetMs / Math.max(spent, 0.01)))));
    if (y < height) await new Promise<void>((resolve) => setTimeout(resolve, 0));
  }
}

/** A sticker's orientation: its tangent off the normal, then turned by the rotation about the normal. */
export function stickerOrientation(placement: { normal: readonly number[]; tangent?: readonly number[] }, rotation: number): Quaternion {
  const n = new Vector3(placement.normal[0], placement.normal[1], placement.normal[2]).normalize();
  const reference = Math.abs(n.y) > 0.98 ? new Vector3(1, 0, 0) : new Vector3(0, 1, 0);
  const s = placement.tangent ? new Vector3(placement.tangent[0], placement.tangent[1], placement.tangent[2]) : reference.clone().cross(n);
  s.addScaledVector(n, -s.dot(n));
  if (s.lengthSq() < 1e-12) s.copy(reference).cross(n);
  s.normalize();
  const basis = new Matrix4().makeBasis(s, new Vector3().crossVectors(n, s), n);
  const turn = new Quaternion().setFromAxisAngle(new Vector3(0, 0, 1), (rotation * Math.PI) / 180);
  return new Quaternion().setFromRotationMatrix(basis).multiply(turn);
}
