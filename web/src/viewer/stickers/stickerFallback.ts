// The reduced-detail sticker material: the catalogue icon (or a carried sticker image) on a plain
// decal material, worn through the shared scratch image.
import { CanvasTexture, MeshStandardMaterial, NoColorSpace, SRGBColorSpace, TextureLoader, type Texture } from "three";
import { isStickerId } from "../../model/accessories/record";

const SHINY = /foil|gold|holo|glitter|lenticular/i;
const FOLDER = "/assets/stickers/";
export const WEAR_CONTEXT_FAILED = "Could not prepare sticker wear.";
export const WEAR_MASK_FAILED = "Could not load the sticker wear mask.";

interface CarriedSticker {
  colour: string;
  relief?: string;
  /** The colour image's alpha is a wear mask rather than plain coverage. */
  wearMask: boolean;
}

/** Stickers drawn from images the front-end carries instead of the catalogue icon. */
export const CARRIED_STICKERS: Readonly<Record<string, CarriedSticker>> = {
  "sticker-28": { colour: "blacksite-color.png", relief: "blacksite", wearMask: false },
  "sticker-103": { colour: "howling-dawn.png", wearMask: true },
  "sticker-2156": { colour: "gold-autograph.png", relief: "gold-autograph", wearMask: true },
};
const GOLD_RELIEF = "gold-autograph";

export function fallbackStickerError(name: string): string {
  return `Native sticker maps could not be loaded for ${name}. A reduced-detail preview is shown.`;
}

/**
 * Alpha of a worn reduced-detail sticker, in place on RGBA bytes. `scratches` holds the scratch
 * image's red channel at the sticker's size, or is null when none is drawn (no wear).
 */
export function wearFallbackAlpha(rgba: Uint8ClampedArray, scratches: Uint8ClampedArray | null, wear: number, wearMask: boolean): void {
  const worn = wear ** 1.28;
  for (let pixel = 0, at = 3; at < rgba.length; pixel += 1, at += 4) {
    const a = rgba[at];
    const coverage = wearMask ? Math.min(1, a / 14) * 255 : a;
    const resistance = wearMask ? 0.56 + a / 580 : 1;
    const survive = scratches ? Math.min(1, Math.max(0, ((scratches[pixel] / 255) * resistance - worn) * 19 + 0.5)) : 1;
    rgba[at] = coverage * survive;
  }
}

let scratchImage: Promise<HTMLImageElement> | null = null;

/** The shared scratch image, loaded once a page; a failed load is tried again next time. */
function scratches(): Promise<HTMLImageElement> {
  if (!scratchImage) {
    const image = new Image();
    image.decoding = "async";
    image.src = `${FOLDER}scratches.webp`;
    const loading = image.decode().then(() => image);
    scratchImage = loading;
    loading.catch(() => {
      if (scratchImage === loading) scratchImage = null;
    });
  }
  return scratchImage;
}

function canvasOf(width: number, height: number): CanvasRenderingContext2D {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) throw new Error(WEAR_CONTEXT_FAILED);
  return context;
}

/** The sticker image with its worn alpha baked in, on a canvas texture. */
async function bakeWear(texture: Texture, wear: number, wearMask: boolean): Promise<Texture> {
  const image = texture.image as CanvasImageSource & { width: number; height: number };
  const { width, height } = image;
  const context = canvasOf(width, height);
  let scratchRed: Uint8ClampedArray | null = null;
  if (wear > 0) {
    let scratchSource: HTMLImageElement;
    try {
      scratchSource = await scratches();
    } catch {
      throw new Error(WEAR_MASK_FAILED);
    }
    context.drawImage(scratchSource, 0, 0, width, height);
    const drawn = context.getImageData(0, 0, width, height).data;
    scratchRed = new Uint8ClampedArray(width * height);
    for (let pixel = 0; pixel < scratchRed.length; pixel += 1) scratchRed[pixel] = drawn[pixel * 4];
    context.clearRect(0, 0, width, height);
  }
  context.drawImage(image, 0, 0, width, height);
  const pixels = context.getImageData(0, 0, width, height);
  wearFallbackAlpha(pixels.data, scratchRed, wear, wearMask);
  context.putImageData(pixels, 0, 0);
  const baked = new CanvasTexture(context.canvas);
  baked.name = texture.name;
  return baked;
}

async function optionalTexture(address: string): Promise<Texture | null> {
  try {
    const texture = await new TextureLoader().loadAsync(address);
    texture.colorSpace = NoColorSpace;
    texture.anisotropy = 8;
    return texture;
  } catch {
    return null;
  }
}

export async function buildFallbackStickerMaterial(id: string, name: string | undefined, wear = 0): Promise<MeshStandardMaterial> {
  // The id builds an address: only a well-formed sticker id may do so.
  if (!isStickerId(id)) throw new Error("Could not load one of the weapon accessories.");
  const carried = CARRIED_STICKERS[id];
  let texture: Texture = await new TextureLoader().loadAsync(carried ? `${FOLDER}${carried.colour}` : `/prop-icons/${id}.webp`);
  const wearMask = carried?.wearMask ?? false;
  if (wear > 0 || wearMask) {
    try {
      const baked = await bakeWear(texture, Math.min(1, Math.max(0, wear)), wearMask);
      texture.dispose();
      texture = baked;
    } catch (error) {
      texture.dispose();
      throw error;
    }
  }
  texture.colorSpace = SRGBColorSpace;
  texture.anisotropy = 8;
  const shiny = SHINY.test(name ?? "");
  const material = new MeshStandardMaterial({
    name: name ?? id, map: texture, transparent: true, alphaTest: 0.12, depthWrite: true,
    roughness: shiny ? 0.39 : 0.58, metalness: shiny ? 0.67 : 0.04, polygonOffset: true, polygonOffsetFactor: -4, polygonOffsetUnits: -6,
  });
  if (carried?.relief) {
    const [normal, roughness] = await Promise.all([
      optionalTexture(`${FOLDER}${carried.relief}-normal.png`),
      optionalTexture(`${FOLDER}${carried.relief}-roughness.png`),
    ]);
    if (normal) material.normalMap = normal;
    if (roughness) {
      material.roughnessMap = roughness;
      material.roughness = 0.88;
    }
    if (carried.relief === GOLD_RELIEF) {
      material.color.setRGB(1, 0.92, 0.67, SRGBColorSpace).multiplyScalar(1.35);
      material.envMapIntensity = 1.2;
    }
  }
  material.userData.nativeStickerError = fallbackStickerError(name ?? id);
  return material;
}
