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

export interface ColourBakeInput {
  colour: Pixels;
  tint: [number, number, number];
  saturation: number;
  wear: number;
  /** Red channel is the wear source; without it the pixel's own alpha is. */
  wearImage?: Pixels;
  /** Red channel is the scratch value, used only while the sticker is worn. */
  scratches?: Pixels;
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

/** Rows [from, to) of the colour bake; `out` holds the whole image. */
export type RowBake = (from: number, to: number) => void;

export function colourBakeRows({ colour, tint, saturation, wear, wearImage, scratches }: ColourBakeInput, out: Uint8ClampedArray): RowBake {
  const { width, height, data } = colour;
  const wearSource = wearImage ? lookup(wearImage, width, height) : null;
  const scratch = wear > 0 && scratches ? lookup(scratches, width, height) : null;
  // Alpha depends only on the two source bytes: one table of 256 × 256 answers.
  const alphaOf = new Uint8ClampedArray(256 * 256);
  for (let s = 0; s < 256; s += 1) for (let c = 0; c < 256; c += 1) alphaOf[s * 256 + c] = clampByte(wearAlpha(s, c, wear) * 255);
  const [tr, tg, tb] = tint;
  return (from, to) => {
    for (let y = from; y < to; y += 1) {
      for (let x = 0; x < width; x += 1) {
        const at = (y * width + x) * 4;
        const r = data[at], g = data[at + 1], b = data[at + 2];
        const luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        out[at] = (luma + (r - luma) * saturation) * tr;
        out[at + 1] = (luma + (g - luma) * saturation) * tg;
        out[at + 2] = (luma + (b - luma) * saturation) * tb;
        const source = wearSource ? wearSource.data[wearSource.rows[y] + wearSource.columns[x]] : data[at + 3];
        const scratchValue = scratch ? scratch.data[scratch.rows[y] + scratch.columns[x]] : source;
        out[at + 3] = alphaOf[source * 256 + scratchValue];
      }
    }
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

export function glitterBakeRows({ width, height, glitterNormal, glitterMask, normal, roughness }: GlitterInput, maps: GlitterMaps): RowBake {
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

export function emptyGlitterMaps(width: number, height: number): GlitterMaps {
  return {
    normal: new Uint8ClampedArray(width * height * 4),
    roughness: new Uint8ClampedArray(width * height * 4),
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
