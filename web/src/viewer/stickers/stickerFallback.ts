// The reduced-detail sticker material: the catalogue icon on a plain decal material.
import { MeshStandardMaterial, SRGBColorSpace, TextureLoader } from "three";
import { isStickerId } from "../accessories/record";

const SHINY = /foil|gold|holo|glitter|lenticular/i;

export function fallbackStickerError(name: string): string {
  return `Native sticker maps could not be loaded for ${name}. A reduced-detail preview is shown.`;
}

export async function buildFallbackStickerMaterial(id: string, name: string | undefined): Promise<MeshStandardMaterial> {
  // The id builds an address: only a well-formed sticker id may do so.
  if (!isStickerId(id)) throw new Error("Could not load one of the weapon accessories.");
  const texture = await new TextureLoader().loadAsync(`/prop-icons/${id}.webp`);
  texture.colorSpace = SRGBColorSpace;
  texture.anisotropy = 8;
  const shiny = SHINY.test(name ?? "");
  const material = new MeshStandardMaterial({
    name: name ?? id, map: texture, transparent: true, alphaTest: 0.12, depthWrite: true,
    roughness: shiny ? 0.39 : 0.58, metalness: shiny ? 0.67 : 0.04, polygonOffset: true, polygonOffsetFactor: -4, polygonOffsetUnits: -6,
  });
  material.userData.nativeStickerError = fallbackStickerError(name ?? id);
  return material;
}
