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

/** Samples another image at the same relative position (nearest pixel). */
function sample(image: Pixels, x: number, y: number, width: number, height: number, channel: number): number {
  const sx = Math.min(image.width - 1, Math.floor(((x + 0.5) / width) * image.width));
  const sy = Math.min(image.height - 1, Math.floor(((y + 0.5) / height) * image.height));
  return image.data[(sy * image.width + sx) * 4 + channel];
}

export function bakeStickerColour({ colour, tint, saturation, wear, wearImage, scratches }: ColourBakeInput): Uint8ClampedArray {
  const { width, height, data } = colour;
  const out = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const at = (y * width + x) * 4;
      const r = data[at], g = data[at + 1], b = data[at + 2];
      const luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      out[at] = clampByte((luma + (r - luma) * saturation) * tint[0]);
      out[at + 1] = clampByte((luma + (g - luma) * saturation) * tint[1]);
      out[at + 2] = clampByte((luma + (b - luma) * saturation) * tint[2]);
      const source = wearImage ? sample(wearImage, x, y, width, height, 0) : data[at + 3];
      const scratch = wear > 0 && scratches ? sample(scratches, x, y, width, height, 0) : source;
      out[at + 3] = clampByte(wearAlpha(source, scratch, wear) * 255);
    }
  }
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

export function bakeGlitterMaps({ width, height, glitterNormal, glitterMask, normal, roughness }: GlitterInput): GlitterMaps {
  const maps: GlitterMaps = {
    normal: new Uint8ClampedArray(width * height * 4),
    roughness: new Uint8ClampedArray(width * height * 4),
    metalness: new Uint8ClampedArray(width * height * 4),
  };
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const at = (y * width + x) * 4;
      const read = (image: Pixels, channel: number) => sample(image, x, y, width, height, channel);
      const m = (read(glitterMask, 0) / 255) * (read(glitterNormal, 3) / 255);
      let nx = (normal ? read(normal, 0) / 127.5 - 1 : 0) + (read(glitterNormal, 0) / 127.5 - 1) * m;
      let ny = (normal ? read(normal, 1) / 127.5 - 1 : 0) + (read(glitterNormal, 1) / 127.5 - 1) * m;
      let nz = (normal ? read(normal, 2) / 127.5 - 1 : 1) * (1 + (read(glitterNormal, 2) / 127.5 - 2) * m);
      const length = Math.hypot(nx, ny, nz);
      if (length > 0) {
        nx /= length;
        ny /= length;
        nz /= length;
      }
      maps.normal.set([clampByte((nx + 1) * 127.5), clampByte((ny + 1) * 127.5), clampByte((nz + 1) * 127.5), 255], at);
      const base = roughness ? read(roughness, 0) : 153;
      const grey = clampByte(base + (55 - base) * m);
      maps.roughness.set([grey, grey, grey, 255], at);
      maps.metalness.set([0, 0, clampByte(m * 255), 255], at);
    }
  }
  return maps;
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
