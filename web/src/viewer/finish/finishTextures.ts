// Loads and prepares the textures a finish recipe names, one texture per slot.
import { useEffect, useState } from "react";
import {
  ClampToEdgeWrapping,
  NearestFilter,
  NoColorSpace,
  RepeatWrapping,
  SRGBColorSpace,
  Texture,
  type DataArrayTexture,
  type Wrapping,
} from "three";
import type { FinishRecipe } from "./finishRecipe";
import { buildGloveSurfaces } from "./gloveSurfaces";
import { readLocalPng } from "./localPng";
import { fetchFromServer } from "../../shared/resourceAccess";

export { readLocalPng };

export type FinishSlot =
  | "pattern"
  | "regions"
  | "cavity"
  | "wear"
  | "normal"
  | "stock"
  | "grunge"
  | "paintRoughness"
  | "paintMetalness"
  | "ambientOcclusion"
  | "paintEffects"
  | "glovePatternCoverage"
  | "detail1"
  | "detail2"
  | "detail3"
  | "detail4"
  | "gloveMaterials";

export type FinishTextures = Partial<Record<FinishSlot, Texture>> & { gloveSurfaces?: DataArrayTexture };

/** Gives an asset's bytes (the model's own files). */
export type ReadAsset = (asset: string) => Promise<ArrayBuffer | Uint8Array>;

export interface FinishTextureSet {
  textures: FinishTextures;
  complete: boolean;
  dispose: () => void;
}

export const SHARED_PAINT_WEAR = "/assets/paint-wear.png";
export const SHARED_WEAR_MISSING = "The shared paint wear texture is unavailable.";

export interface SlotSettings {
  maxSide: number;
  quality: ResizeQuality;
  wrapS: Wrapping;
  wrapT: Wrapping;
  srgb: boolean;
  anisotropy: number;
  nearest: boolean;
}

const SRGB_PATTERN_STYLES = new Set([6, 7, 8, 9, 12]);

/** How a slot's image is decoded and sampled. */
export function slotSettings(slot: FinishSlot, recipe: FinishRecipe): SlotSettings {
  const base: SlotSettings = {
    maxSide: 2048,
    quality: "high",
    wrapS: ClampToEdgeWrapping,
    wrapT: ClampToEdgeWrapping,
    srgb: false,
    anisotropy: 1,
    nearest: false,
  };
  const patternWrap = () => {
    base.wrapS = recipe.clampPattern[0] ? ClampToEdgeWrapping : RepeatWrapping;
    base.wrapT = recipe.clampPattern[1] ? ClampToEdgeWrapping : RepeatWrapping;
  };
  switch (slot) {
    case "detail1":
    case "detail2":
    case "detail3":
    case "detail4":
      return { ...base, maxSide: 1024, wrapS: RepeatWrapping, wrapT: RepeatWrapping };
    case "pattern":
      patternWrap();
      base.anisotropy = 8;
      base.srgb = SRGB_PATTERN_STYLES.has(recipe.style) || (recipe.style === 11 && !recipe.glovePatternIsMask);
      return base;
    case "normal":
      base.anisotropy = 8;
      if (recipe.glove) base.wrapS = RepeatWrapping;
      return base;
    case "paintRoughness":
    case "paintMetalness":
    case "glovePatternCoverage":
      if (recipe.style === 11) patternWrap();
      return base;
    case "ambientOcclusion":
    case "paintEffects":
      return base;
    case "regions":
      return recipe.glove ? { ...base, maxSide: 1536, quality: "pixelated", nearest: true } : { ...base, maxSide: 1536 };
    case "wear":
    case "grunge":
    case "gloveMaterials":
      return { ...base, maxSide: 1536, wrapS: RepeatWrapping, wrapT: RepeatWrapping, srgb: slot === "grunge" };
    case "cavity":
    case "stock":
      return { ...base, maxSide: 1536, srgb: slot === "stock" };
  }
}

export function textureFromImage(image: ImageBitmap, settings: SlotSettings, name: string): Texture {
  const texture = new Texture(image);
  texture.name = name;
  texture.flipY = false;
  texture.premultiplyAlpha = false;
  texture.wrapS = settings.wrapS;
  texture.wrapT = settings.wrapT;
  texture.anisotropy = settings.anisotropy;
  texture.colorSpace = settings.srgb ? SRGBColorSpace : NoColorSpace;
  if (settings.nearest) {
    texture.generateMipmaps = false;
    texture.minFilter = NearestFilter;
    texture.magFilter = NearestFilter;
  }
  texture.needsUpdate = true;
  return texture;
}

/** The asset each slot of the recipe names. */
export function recipeSlots(recipe: FinishRecipe): [FinishSlot, string][] {
  const slots: [FinishSlot, string | null][] = [
    ["pattern", recipe.pattern],
    ["regions", recipe.regions],
    ["cavity", recipe.cavity],
    ["wear", recipe.wear],
    ["normal", recipe.normal],
    ["stock", recipe.stock],
    ["grunge", recipe.grunge],
    ["paintRoughness", recipe.paintRoughness],
    ["paintMetalness", recipe.paintMetalness],
    ["ambientOcclusion", recipe.ambientOcclusion],
    ["paintEffects", recipe.paintEffects],
    ["glovePatternCoverage", recipe.glovePatternCoverage],
  ];
  recipe.legacyGlove?.details.forEach((asset, i) => slots.push([`detail${i + 1}` as FinishSlot, asset]));
  const materialIds = recipe.modernGlove?.materialIds;
  if (materialIds && materialIds !== recipe.regions) slots.push(["gloveMaterials", materialIds]);
  return slots.filter((entry): entry is [FinishSlot, string] => !!entry[1]);
}

async function fetchSharedWear(): Promise<Uint8Array> {
  const response = await fetchFromServer(SHARED_PAINT_WEAR).catch(() => null);
  if (!response?.ok) throw new Error(SHARED_WEAR_MISSING);
  return new Uint8Array(await response.arrayBuffer());
}

/**
 * Loads every slot of the recipe in parallel. Failed slots stay empty; `complete` says whether
 * every load succeeded. In `strict` mode a failed glove layer image fails the surface array.
 */
export async function loadFinishTextures(recipe: FinishRecipe, read: ReadAsset, strict: boolean): Promise<FinishTextureSet> {
  const textures: FinishTextures = {};
  const owned = new Set<Texture>();
  const bitmaps = new Set<ImageBitmap>();
  const bytesOf = new Map<string, Promise<ArrayBuffer | Uint8Array>>();
  const prepared = new Map<string, Promise<Texture>>();
  let complete = true;

  const readOnce = (asset: string) => {
    let bytes = bytesOf.get(asset);
    if (!bytes) bytesOf.set(asset, (bytes = read(asset)));
    return bytes;
  };
  const prepare = (settingsSlot: FinishSlot, key: string, bytes: () => Promise<ArrayBuffer | Uint8Array>) => {
    const id = `${settingsSlot}\u0000${key}`;
    let texture = prepared.get(id);
    if (!texture) {
      const settings = slotSettings(settingsSlot, recipe);
      texture = bytes()
        .then((data) => readLocalPng(data, settings.maxSide, settings.quality))
        .then((image) => {
          bitmaps.add(image);
          const made = textureFromImage(image, settings, `velmora-finish-${settingsSlot}`);
          owned.add(made);
          return made;
        });
      prepared.set(id, texture);
    }
    return texture;
  };

  const jobs: Promise<void>[] = [];
  const slots = recipeSlots(recipe);
  const cavityAsset = recipe.cavity;
  for (const [slot, asset] of slots) {
    const settingsSlot: FinishSlot = slot === "ambientOcclusion" && asset === cavityAsset ? "cavity" : slot;
    jobs.push(
      prepare(settingsSlot, asset, () => readOnce(asset)).then(
        (texture) => void (textures[slot] = texture),
        () => void (complete = false),
      ),
    );
  }
  if (!recipe.glove && !recipe.wear) {
    jobs.push(
      prepare("wear", SHARED_PAINT_WEAR, fetchSharedWear).then(
        (texture) => void (textures.wear = texture),
        (error) => {
          console.warn(error instanceof Error ? error.message : SHARED_WEAR_MISSING);
          complete = false;
        },
      ),
    );
  }
  if (recipe.modernGlove) {
    jobs.push(
      buildGloveSurfaces(recipe.modernGlove, readOnce, strict).then(
        (result) => {
          if (!result) return;
          textures.gloveSurfaces = result.texture;
          if (!result.complete) complete = false;
        },
        () => void (complete = false),
      ),
    );
  }
  await Promise.all(jobs);

  let disposed = false;
  return {
    textures,
    complete,
    dispose: () => {
      if (disposed) return;
      disposed = true;
      owned.forEach((texture) => texture.dispose());
      textures.gloveSurfaces?.dispose();
      bitmaps.forEach((image) => image.close());
    },
  };
}

/** The textures of the current recipe, or undefined until they are ready; released on change. */
export function useFinishTextures(recipe: FinishRecipe | null, read: ReadAsset): FinishTextureSet | undefined {
  const [state, setState] = useState<{ recipe: FinishRecipe; set: FinishTextureSet } | undefined>();
  useEffect(() => {
    if (!recipe) return;
    let live = true;
    let loaded: FinishTextureSet | null = null;
    loadFinishTextures(recipe, read, false).then((set) => {
      if (!live) {
        set.dispose();
        return;
      }
      loaded = set;
      setState({ recipe, set });
    });
    return () => {
      live = false;
      loaded?.dispose();
      setState(undefined);
    };
  }, [recipe, read]);
  return state && state.recipe === recipe ? state.set : undefined;
}
