// The arithmetic of the export bakes, apart from any renderer: atlas rectangles, bake sizes, the
// UV remap and its free channel, the dilation of baked images and the sample times of motion bakes.
import { RepeatWrapping, type Texture } from "three";

/** A material's atlas rectangle in whole UV units. */
export interface AtlasRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const IDENTITY_RECT: Readonly<AtlasRect> = Object.freeze({ x: 0, y: 0, width: 1, height: 1 });
const EPSILON = 0.00001;

/** The whole-unit box around the UVs; a material whose UVs stay inside 0 … 1 gets (0, 0, 1, 1). */
export function atlasRect(minU: number, minV: number, maxU: number, maxV: number): AtlasRect {
  const x = Math.floor(minU + EPSILON);
  const y = Math.floor(minV + EPSILON);
  return { x, y, width: Math.max(1, Math.ceil(maxU - EPSILON) - x), height: Math.max(1, Math.ceil(maxV - EPSILON) - y) };
}

export const isIdentityRect = (rect: AtlasRect) => rect.x === 0 && rect.y === 0 && rect.width === 1 && rect.height === 1;
export const rectKey = (rect: AtlasRect) => `${rect.x},${rect.y},${rect.width},${rect.height}`;

/** Square bake size: the larger of the colour and roughness maps, kept within 1024 … 2048. */
export function bakeSize(colourWidth = 0, roughnessWidth = 0): number {
  return Math.min(2048, Math.max(1024, colourWidth, roughnessWidth));
}

/** Maps UV pairs in place into the rectangle's 0 … 1 square. */
export function remapUvs(uvs: Float32Array | number[], rect: AtlasRect): void {
  for (let index = 0; index + 1 < uvs.length; index += 2) {
    uvs[index] = (uvs[index] - rect.x) / rect.width;
    uvs[index + 1] = (uvs[index + 1] - rect.y) / rect.height;
  }
}

/** Whether a texture's look changes when channel 0 moves into the rectangle. */
export function needsUnmappedUvs(texture: Pick<Texture, "wrapS" | "wrapT" | "repeat">, rect: AtlasRect): boolean {
  if (rect.width !== 1 || rect.height !== 1) return true;
  const keepsX = texture.wrapS === RepeatWrapping && texture.repeat.x === 1;
  const keepsY = texture.wrapT === RepeatWrapping && texture.repeat.y === 1;
  return (rect.x !== 0 && !keepsX) || (rect.y !== 0 && !keepsY);
}

/** The first of the channels 1, 2, 3 that none of the geometries has, else null. */
export function freeUvChannel(attributeSets: readonly (readonly string[])[]): 1 | 2 | 3 | null {
  for (const channel of [1, 2, 3] as const) {
    if (attributeSets.every((names) => !names.includes(`uv${channel}`))) return channel;
  }
  return null;
}

/**
 * Grows every image's covered area by `passes` pixels: an uncovered pixel (alpha 0) takes the first
 * of its left, right, upper and lower neighbours that was covered before the pass.
 */
export function dilate(pixels: Uint8Array | Uint8ClampedArray, width: number, height: number, passes = 3): void {
  const source = new Uint8Array(pixels.length);
  const neighbours = [[-1, 0], [1, 0], [0, -1], [0, 1]] as const;
  for (let pass = 0; pass < passes; pass += 1) {
    source.set(pixels);
    for (let y = 0; y < height; y += 1) {
      for (let x = 0; x < width; x += 1) {
        const at = (y * width + x) * 4;
        if (source[at + 3] !== 0) continue;
        for (const [dx, dy] of neighbours) {
          const nx = x + dx;
          const ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const from = (ny * width + nx) * 4;
          if (source[from + 3] === 0) continue;
          pixels[at] = source[from];
          pixels[at + 1] = source[from + 1];
          pixels[at + 2] = source[from + 2];
          pixels[at + 3] = source[from + 3];
          break;
        }
      }
    }
  }
}

/** Accessory motion: 0 … duration at 60 per second, the last sample at the duration. */
export function accessorySampleTimes(duration: number): number[] {
  const count = Math.ceil(Math.max(0, duration) * 60) + 1;
  return Array.from({ length: count }, (_, index) => (index === count - 1 ? Math.max(0, duration) : index / 60));
}

/** Shoulder motion: 0 … duration in max(1, ceil(duration × 30)) equal steps. */
export function shoulderSampleTimes(duration: number): number[] {
  const length = Math.max(0, duration);
  const steps = Math.max(1, Math.ceil(length * 30));
  return Array.from({ length: steps + 1 }, (_, index) => (length * index) / steps);
}

/** A pet clip's own time at an agent time; a clip of 0 s or less stays at its start. */
export function petClipTime(time: number, petDuration: number): number {
  return petDuration > 0 ? time % petDuration : 0;
}
