// The texture array of a modern glove's textile surfaces: one slice per layer for the surface
// (alpha = tint mask) and one per layer for the worn substrate (alpha = damage height).
import { DataArrayTexture, LinearFilter, LinearMipmapLinearFilter, RepeatWrapping, SRGBColorSpace } from "three";
import type { ModernGloveRecipe } from "./finishRecipe";
import { readLocalPng } from "./localPng";

const LAYER_SIDE = 1024;

type Read = (asset: string) => Promise<ArrayBuffer | Uint8Array>;

async function decode(read: Read, asset: string | null): Promise<ImageBitmap | null> {
  if (!asset) return null;
  return readLocalPng(await read(asset), LAYER_SIDE, "high");
}

function pixels(image: ImageBitmap | null, side: number): Uint8ClampedArray | null {
  if (!image) return null;
  const canvas = new OffscreenCanvas(side, side);
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) throw new Error("No 2D canvas for the glove surfaces");
  context.drawImage(image, 0, 0, side, side);
  return context.getImageData(0, 0, side, side).data;
}

/** The surface array, whether every layer image loaded, or null when no layer has an albedo. */
export async function buildGloveSurfaces(
  glove: ModernGloveRecipe,
  read: Read,
  strict: boolean,
): Promise<{ texture: DataArrayTexture; complete: boolean } | null> {
  let complete = true;
  const load = (asset: string | null) =>
    decode(read, asset).catch((error) => {
      if (strict) throw error;
      complete = false;
      return null;
    });
  const layers = await Promise.all(
    glove.layers.map(async (layer) => {
      const [albedo, tintMask, substrate, damageHeight] = await Promise.all([
        load(layer.albedo),
        load(layer.tintMask),
        load(layer.substrate),
        load(layer.damageHeight),
      ]);
      return { layer, albedo, tintMask, substrate, damageHeight };
    }),
  );
  const images = layers.flatMap((entry) => [entry.albedo, entry.tintMask, entry.substrate, entry.damageHeight]);
  try {
    const side = Math.max(0, ...layers.map((entry) => (entry.albedo ? Math.max(entry.albedo.width, entry.albedo.height) : 0)));
    if (side === 0) return null;
    const count = layers.length;
    const area = side * side;
    const data = new Uint8Array(area * 4 * count * 2);
    layers.forEach((entry, k) => {
      const albedo = pixels(entry.albedo, side);
      const mask = pixels(entry.tintMask, side);
      const substrate = pixels(entry.substrate, side) ?? albedo;
      const height = pixels(entry.damageHeight, side);
      const tintAlpha = Math.round(entry.layer.tintAmount * 255);
      const surfaceAt = k * area * 4;
      const wornAt = (k + count) * area * 4;
      for (let i = 0; i < area; i++) {
        const p = i * 4;
        for (let c = 0; c < 3; c++) {
          data[surfaceAt + p + c] = albedo ? albedo[p + c] : 128;
          data[wornAt + p + c] = substrate ? substrate[p + c] : 128;
        }
        data[surfaceAt + p + 3] = albedo ? (mask ? mask[p] : tintAlpha) : 128;
        data[wornAt + p + 3] = height ? height[p] : 64;
      }
    });
    const texture = new DataArrayTexture(data, side, side, count * 2);
    texture.name = "velmora-glove-surfaces";
    texture.colorSpace = SRGBColorSpace;
    texture.wrapS = RepeatWrapping;
    texture.wrapT = RepeatWrapping;
    texture.generateMipmaps = true;
    texture.magFilter = LinearFilter;
    texture.minFilter = LinearMipmapLinearFilter;
    texture.needsUpdate = true;
    return { texture, complete };
  } finally {
    images.forEach((image) => image?.close());
  }
}
