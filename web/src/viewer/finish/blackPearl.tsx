// The front-end's own demo finish "Doppler Black Pearl": works without any game files.
import { useThree } from "@react-three/fiber";
import { useEffect, useRef, useState } from "react";
import { Color, Matrix3, MeshStandardMaterial, NoColorSpace, RepeatWrapping, SRGBColorSpace, Texture, type Object3D } from "three";
import { forEachPaintableMesh, meshMaterials, type FinishFilter } from "./applyFinish";
import { anodizedPlacement } from "./finishPlacement";
import { srgbToLinear } from "./finishRecipe";
import { insertAfter, replaceChunk } from "./shaderPatch";
import { BLACK_PEARL_DECLARATIONS, BLACK_PEARL_MAP, BLACK_PEARL_METALNESS, BLACK_PEARL_ROUGHNESS, COMMON_DECLARATIONS } from "./shaderCode";
import { fetchFromServer } from "../../shared/resourceAccess";

export const BLACK_PEARL_MATERIAL = "Doppler Black Pearl";
export const BLACK_PEARL_SLOTS = ["pattern", "variation", "grunge", "stock", "regions", "surface"] as const;
export type BlackPearlSlot = (typeof BLACK_PEARL_SLOTS)[number];

export interface BlackPearlFinish {
  colors: [number, number, number][];
  scale: number;
  roughness: number;
  textures: Record<BlackPearlSlot, Texture>;
  dispose: () => void;
}

const SRGB_SLOTS = new Set<BlackPearlSlot>(["stock", "grunge"]);
const REPEAT_SLOTS = new Set<BlackPearlSlot>(["pattern", "variation", "grunge"]);

function readFinishValues(value: unknown): Pick<BlackPearlFinish, "colors" | "scale" | "roughness"> {
  const record = (value ?? {}) as { colors?: unknown; scale?: unknown; roughness?: unknown };
  if (!Array.isArray(record.colors) || record.colors.length !== 4) throw new Error("Invalid Black Pearl palette");
  const colors = record.colors.map((colour) => {
    if (!Array.isArray(colour) || colour.length !== 3 || !colour.every((c) => typeof c === "number" && c >= 0 && c <= 1))
      throw new Error("Invalid Black Pearl color");
    return colour as [number, number, number];
  });
  const { scale, roughness } = record;
  if (typeof scale !== "number" || !Number.isFinite(scale) || scale <= 0 || typeof roughness !== "number" || !(roughness >= 0 && roughness <= 1))
    throw new Error("Invalid Black Pearl material properties");
  return { colors, scale, roughness };
}

async function loadSlot(folder: URL, slot: BlackPearlSlot, signal?: AbortSignal): Promise<Texture> {
  try {
    const response = await fetchFromServer(new URL(`${slot}.png`, folder), { signal });
    if (!response.ok) throw new Error(String(response.status));
    const image = await createImageBitmap(await response.blob(), { colorSpaceConversion: "none", premultiplyAlpha: "none" });
    const texture = new Texture(image);
    texture.name = `black-pearl-${slot}`;
    texture.flipY = false;
    texture.colorSpace = SRGB_SLOTS.has(slot) ? SRGBColorSpace : NoColorSpace;
    if (REPEAT_SLOTS.has(slot)) texture.wrapS = texture.wrapT = RepeatWrapping;
    texture.needsUpdate = true;
    return texture;
  } catch (error) {
    if (signal?.aborted) throw error;
    throw new Error(`Missing Black Pearl texture: ${slot}`);
  }
}

function releaseTexture(texture: Texture) {
  texture.dispose();
  (texture.image as ImageBitmap | undefined)?.close?.();
}

/** Reads "black-pearl/finish.json" and its six images from the assets folder. */
export async function loadBlackPearlFinish(assets: URL | string, signal?: AbortSignal): Promise<BlackPearlFinish> {
  const folder = new URL("black-pearl/", assets);
  let values;
  try {
    const response = await fetchFromServer(new URL("finish.json", folder), { signal });
    if (!response.ok) throw new Error(String(response.status));
    values = await response.json();
  } catch (error) {
    if (signal?.aborted) throw error;
    throw new Error("Missing Black Pearl finish");
  }
  const finish = readFinishValues(values);
  const results = await Promise.allSettled(BLACK_PEARL_SLOTS.map((slot) => loadSlot(folder, slot, signal)));
  const loaded = results.flatMap((result) => (result.status === "fulfilled" ? [result.value] : []));
  if (loaded.length !== BLACK_PEARL_SLOTS.length || signal?.aborted) {
    loaded.forEach(releaseTexture);
    if (signal?.aborted) throw new DOMException("Aborted", "AbortError");
    throw new Error("Missing Black Pearl textures");
  }
  const textures = Object.fromEntries(BLACK_PEARL_SLOTS.map((slot, i) => [slot, loaded[i]])) as Record<BlackPearlSlot, Texture>;
  let released = false;
  return {
    ...finish,
    textures,
    dispose: () => {
      if (released) return;
      released = true;
      loaded.forEach(releaseTexture);
    },
  };
}

/** Nothing while loading, null on failure, the finish when ready; released with the view. */
export function useBlackPearlFinish(assets: URL | string): BlackPearlFinish | null | undefined {
  const [finish, setFinish] = useState<BlackPearlFinish | null | undefined>(undefined);
  useEffect(() => {
    const abort = new AbortController();
    let loaded: BlackPearlFinish | null = null;
    loadBlackPearlFinish(assets, abort.signal).then(
      (result) => {
        if (abort.signal.aborted) return result.dispose();
        loaded = result;
        setFinish(result);
      },
      (error) => {
        if (abort.signal.aborted) return;
        console.warn(error instanceof Error ? error.message : error);
        setFinish(null);
      },
    );
    return () => {
      abort.abort();
      loaded?.dispose();
    };
  }, [String(assets)]);
  return finish;
}

export interface BlackPearlUniforms {
  [name: string]: { value: unknown };
  velmoraPatternUv: { value: Matrix3 };
  velmoraWearUv: { value: Matrix3 };
  velmoraGrungeUv: { value: Matrix3 };
  velmoraFloat: { value: number };
}

export function blackPearlUniforms(finish: BlackPearlFinish): BlackPearlUniforms {
  const t = finish.textures;
  return {
    velmoraPattern: { value: t.pattern },
    velmoraVariation: { value: t.variation },
    velmoraGrunge: { value: t.grunge },
    velmoraStock: { value: t.stock },
    velmoraRegions: { value: t.regions },
    velmoraSurface: { value: t.surface },
    velmoraColors: { value: finish.colors.map((c) => new Color(srgbToLinear(c[0]), srgbToLinear(c[1]), srgbToLinear(c[2]))) },
    velmoraPatternUv: { value: new Matrix3() },
    velmoraWearUv: { value: new Matrix3() },
    velmoraGrungeUv: { value: new Matrix3() },
    velmoraFloat: { value: 0.01 },
    velmoraRoughness: { value: finish.roughness },
  };
}

export function placeBlackPearl(uniforms: BlackPearlUniforms, finish: BlackPearlFinish, seed: number, wear: number) {
  const placed = anodizedPlacement(seed, finish.scale);
  uniforms.velmoraPatternUv.value.copy(placed.pattern);
  uniforms.velmoraWearUv.value.copy(placed.wear);
  uniforms.velmoraGrungeUv.value.copy(placed.grunge);
  uniforms.velmoraFloat.value = Number.isFinite(wear) ? Math.min(1, Math.max(0, wear)) : 0.01;
}

/** Extends the demo knife's materials; `restore` puts them back. */
export function applyBlackPearl(roots: (Object3D | null | undefined)[], uniforms: BlackPearlUniforms, filter?: FinishFilter) {
  const taken = new Map<MeshStandardMaterial, Pick<MeshStandardMaterial, "onBeforeCompile" | "customProgramCacheKey">>();
  for (const root of roots) {
    if (!root) continue;
    forEachPaintableMesh(root, (mesh) => {
      for (const material of meshMaterials(mesh)) {
        if (!(material instanceof MeshStandardMaterial) || !material.map || taken.has(material)) continue;
        if (filter ? !filter(mesh, material) : material.name !== BLACK_PEARL_MATERIAL) continue;
        taken.set(material, { onBeforeCompile: material.onBeforeCompile, customProgramCacheKey: material.customProgramCacheKey });
      }
    });
  }
  for (const [material, saved] of taken) {
    material.dispose();
    const previousKey = saved.customProgramCacheKey;
    material.onBeforeCompile = (shader, renderer) => {
      saved.onBeforeCompile.call(material, shader, renderer);
      Object.assign(shader.uniforms, uniforms);
      let fragment = insertAfter(shader.fragmentShader, "#include <common>", COMMON_DECLARATIONS + BLACK_PEARL_DECLARATIONS);
      fragment = replaceChunk(fragment, "#include <map_fragment>", BLACK_PEARL_MAP);
      fragment = replaceChunk(fragment, "#include <roughnessmap_fragment>", BLACK_PEARL_ROUGHNESS);
      shader.fragmentShader = replaceChunk(fragment, "#include <metalnessmap_fragment>", BLACK_PEARL_METALNESS);
    };
    material.customProgramCacheKey = () => `${previousKey.call(material)}|velmora-black-pearl`;
    material.needsUpdate = true;
  }
  return {
    materials: [...taken.keys()],
    restore: () => {
      for (const [material, saved] of taken) {
        material.dispose();
        material.onBeforeCompile = saved.onBeforeCompile;
        material.customProgramCacheKey = saved.customProgramCacheKey;
        material.needsUpdate = true;
      }
      taken.clear();
    },
  };
}

export interface BlackPearlPainterProps {
  assets: URL | string;
  knife?: Object3D | null;
  firstPerson?: Object3D | null;
  seed: number;
  wear: number;
  target?: FinishFilter;
  onStatus?: (status: "loading" | "unavailable" | "painted") => void;
}

/** Paints the demo finish on the given roots. */
export function BlackPearlPainter({ assets, knife, firstPerson, seed, wear, target, onStatus }: BlackPearlPainterProps) {
  const invalidate = useThree((state) => state.invalidate);
  const finish = useBlackPearlFinish(assets);
  const uniforms = useRef<BlackPearlUniforms | null>(null);
  const latest = useRef({ seed, wear, onStatus });
  latest.current = { seed, wear, onStatus };

  useEffect(() => {
    const report = latest.current.onStatus ?? (() => {});
    if (finish === undefined) {
      report("loading");
      return;
    }
    if (finish === null) {
      report("unavailable");
      return;
    }
    const built = blackPearlUniforms(finish);
    placeBlackPearl(built, finish, latest.current.seed, latest.current.wear);
    const applied = applyBlackPearl([knife, firstPerson], built, target);
    uniforms.current = built;
    report(applied.materials.length > 0 ? "painted" : "unavailable");
    invalidate();
    return () => {
      applied.restore();
      uniforms.current = null;
      invalidate();
    };
  }, [finish, knife, firstPerson, target, invalidate]);

  useEffect(() => {
    if (!finish || !uniforms.current) return;
    placeBlackPearl(uniforms.current, finish, seed, wear);
    invalidate();
  }, [finish, seed, wear, invalidate]);

  return null;
}

/** The demo finish for an exporter. */
export function paintBlackPearlForExport(root: Object3D, finish: BlackPearlFinish, seed: number, wear: number, filter?: FinishFilter) {
  const built = blackPearlUniforms(finish);
  placeBlackPearl(built, finish, seed, wear);
  const applied = applyBlackPearl([root], built, filter);
  return { materials: applied.materials, release: applied.restore };
}
