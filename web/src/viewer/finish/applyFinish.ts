// Extends a model's own standard materials with the finish stages (never replaces them).
import { Box3, MeshStandardMaterial, type Material, type Mesh, type Object3D, type Texture, type WebGLProgramParametersWithUniforms } from "three";
import type { FinishRecipe } from "./finishRecipe";
import type { FinishTextures } from "./finishTextures";
import type { FinishUniforms } from "./finishUniforms";
import { solidTexture } from "./finishUniforms";
import { insertAfter, replaceChunk } from "./shaderPatch";
import {
  ANODIZED_METALNESS,
  ANODIZED_ROUGHNESS,
  ANODIZED_STAGE,
  COMMON_DECLARATIONS,
  EFFECT_STAGE,
  FINISH_COLOUR,
  FINISH_DECLARATIONS,
  FINISH_METALNESS,
  FINISH_ROUGHNESS,
  FINISH_STAGES,
  FINISH_VERTEX_BODY,
  FINISH_VERTEX_DECLARATIONS,
  LEGACY_GLOVE_DECLARATIONS,
  LEGACY_GLOVE_STAGE,
  MODERN_GLOVE_GREY,
  MODERN_GLOVE_STAGE,
  MODERN_GLOVE_SURFACE_DECLARATIONS,
} from "./shaderCode";

/** Decides per mesh and material whether a finish may take it. */
export type FinishFilter = (mesh: Mesh, material: MeshStandardMaterial) => boolean;

export interface AppliedFinish {
  materials: MeshStandardMaterial[];
  restore: () => void;
}

const EXCLUDED_WORDS = ["lens", "glass", "cartridge", "casing", "bullet", "sticker", "decal"];

/** Scope lenses, glass, rounds and decals keep their own look. */
export function refusesFinish(material: Material): boolean {
  const name = material.name.toLowerCase();
  const words = name.replace(/_/g, " ");
  if (EXCLUDED_WORDS.some((word) => words.includes(word))) return true;
  if (name.startsWith("shared_scope")) {
    const next = name.charAt("shared_scope".length);
    if (next === "" || next === "." || next === "_") return true;
  }
  const vmatName = (material.userData?.vmat as { Name?: unknown } | undefined)?.Name;
  return typeof vmatName === "string" && vmatName.replace(/\\/g, "/").toLowerCase().includes("/shared/materials/scope/");
}

/** Whether anything is there to paint: a pattern for most weapons, regions for gloves. */
export function hasUsableSource(recipe: FinishRecipe, textures: FinishTextures): boolean {
  if (recipe.glove) return !!(textures.regions ?? textures.gloveMaterials) && (!recipe.patternedGlove || !!textures.pattern);
  if (textures.pattern) return true;
  return recipe.style === 0 || recipe.style === 3 || (recipe.style === 12 && recipe.overlayStrength === 0);
}

/** Calls `visit` for every mesh with UVs below `root`, skipping studio accessories. */
export function forEachPaintableMesh(root: Object3D, visit: (mesh: Mesh) => void): void {
  const walk = (node: Object3D) => {
    if (node.userData?.studioAccessory) return;
    const mesh = node as Mesh;
    if (mesh.isMesh && mesh.geometry?.getAttribute("uv")) visit(mesh);
    node.children.forEach(walk);
  };
  walk(root);
}

export function meshMaterials(mesh: Mesh): Material[] {
  return Array.isArray(mesh.material) ? mesh.material : [mesh.material];
}

interface Saved {
  onBeforeCompile: MeshStandardMaterial["onBeforeCompile"];
  customProgramCacheKey: MeshStandardMaterial["customProgramCacheKey"];
  map: Texture | null;
  normalMap: Texture | null;
  aoMap: Texture | null;
  roughnessMap: Texture | null;
  metalnessMap: Texture | null;
}

export function programKey(recipe: FinishRecipe, textures: FinishTextures, effect: boolean): string {
  if (recipe.anodized && textures.regions && textures.cavity && textures.wear) return "velmora-anodized-finish";
  if (recipe.style === 11 && recipe.modernGlove && textures.gloveSurfaces) return "velmora-local-paint-v6-modern-glove-surface";
  const kind = recipe.style === 10 ? "legacy-glove" : recipe.style === 11 ? "modern-glove" : "weapon";
  return `velmora-local-paint-v8-${kind}-${effect}`;
}

function patchShader(shader: WebGLProgramParametersWithUniforms, recipe: FinishRecipe, textures: FinishTextures, uniforms: FinishUniforms, effect: boolean) {
  Object.assign(shader.uniforms, uniforms);
  if (recipe.anodized && textures.regions && textures.cavity && textures.wear) {
    shader.fragmentShader = insertAfter(shader.fragmentShader, "#include <common>", COMMON_DECLARATIONS + FINISH_DECLARATIONS);
    shader.fragmentShader = insertAfter(shader.fragmentShader, "#include <map_fragment>", ANODIZED_STAGE);
    shader.fragmentShader = insertAfter(shader.fragmentShader, "#include <roughnessmap_fragment>", ANODIZED_ROUGHNESS);
    shader.fragmentShader = insertAfter(shader.fragmentShader, "#include <metalnessmap_fragment>", ANODIZED_METALNESS);
    return;
  }
  const surfaces = recipe.style === 11 && !!recipe.modernGlove && !!textures.gloveSurfaces;
  let declarations = COMMON_DECLARATIONS + FINISH_DECLARATIONS;
  let gloveStage = "";
  if (recipe.style === 10 && recipe.legacyGlove) {
    declarations += LEGACY_GLOVE_DECLARATIONS;
    gloveStage = LEGACY_GLOVE_STAGE;
  } else if (recipe.style === 11) {
    declarations += MODERN_GLOVE_GREY + (surfaces ? "#define VF_GLOVE_SURFACES\n" + MODERN_GLOVE_SURFACE_DECLARATIONS : "");
    gloveStage = MODERN_GLOVE_STAGE;
  }
  shader.vertexShader = insertAfter(shader.vertexShader, "#include <common>", FINISH_VERTEX_DECLARATIONS);
  shader.vertexShader = insertAfter(shader.vertexShader, "#include <begin_vertex>", FINISH_VERTEX_BODY);
  shader.fragmentShader = insertAfter(shader.fragmentShader, "#include <common>", declarations);
  shader.fragmentShader = insertAfter(shader.fragmentShader, "#include <map_fragment>", FINISH_STAGES + gloveStage + FINISH_COLOUR);
  // A modern glove without textile layers keeps its own roughness and metalness.
  if (!(recipe.style === 11 && !surfaces)) {
    shader.fragmentShader = insertAfter(shader.fragmentShader, "#include <roughnessmap_fragment>", FINISH_ROUGHNESS);
    shader.fragmentShader = insertAfter(shader.fragmentShader, "#include <metalnessmap_fragment>", FINISH_METALNESS);
  }
  if (effect) shader.fragmentShader = replaceChunk(shader.fragmentShader, "#include <transmission_fragment>", EFFECT_STAGE + "#include <transmission_fragment>");
}

/** Paints every accepted material below `root`; `restore` puts each material back as it was. */
export function applyFinishToModel(
  root: Object3D,
  recipe: FinishRecipe,
  textures: FinishTextures,
  uniforms: FinishUniforms,
  filter?: FinishFilter,
): AppliedFinish {
  if (!hasUsableSource(recipe, textures)) return { materials: [], restore: () => {} };
  const effect = !(recipe.anodized && textures.regions && textures.cavity && textures.wear) && (recipe.pearlescence !== 0 || recipe.glitter > 0);
  const key = programKey(recipe, textures, effect);
  const taken = new Map<MeshStandardMaterial, Saved>();
  let white: Texture | null = null;
  const box = new Box3();

  forEachPaintableMesh(root, (mesh) => {
    let painted = false;
    for (const material of meshMaterials(mesh)) {
      if (!(material instanceof MeshStandardMaterial) || refusesFinish(material)) continue;
      if (filter && !filter(mesh, material)) continue;
      painted = true;
      if (taken.has(material)) continue;
      taken.set(material, {
        onBeforeCompile: material.onBeforeCompile,
        customProgramCacheKey: material.customProgramCacheKey,
        map: material.map,
        normalMap: material.normalMap,
        aoMap: material.aoMap,
        roughnessMap: material.roughnessMap,
        metalnessMap: material.metalnessMap,
      });
    }
    if (painted && recipe.fadeRamp) {
      mesh.geometry.computeBoundingBox();
      box.copy(mesh.geometry.boundingBox!);
      const height = box.max.y - box.min.y;
      uniforms.vfBladeSpan.value.set(box.min.y + 0.33 * height, box.max.y);
    }
  });

  for (const [material, saved] of taken) {
    material.dispose();
    if (!material.map) material.map = white ??= solidTexture([255, 255, 255, 255], "velmora-finish-uv");
    if (textures.normal) material.normalMap = textures.normal;
    if (textures.ambientOcclusion) material.aoMap = textures.ambientOcclusion;
    if (recipe.style === 10) {
      material.roughnessMap = null;
      material.metalnessMap = null;
    }
    const previousKey = saved.customProgramCacheKey;
    material.onBeforeCompile = (shader, renderer) => {
      saved.onBeforeCompile.call(material, shader, renderer);
      patchShader(shader, recipe, textures, uniforms, effect);
    };
    material.customProgramCacheKey = () => `${previousKey.call(material)}|${key}`;
    material.needsUpdate = true;
  }

  let restored = false;
  return {
    materials: [...taken.keys()],
    restore: () => {
      if (restored) return;
      restored = true;
      for (const [material, saved] of taken) {
        material.dispose();
        material.onBeforeCompile = saved.onBeforeCompile;
        material.customProgramCacheKey = saved.customProgramCacheKey;
        material.map = saved.map;
        material.normalMap = saved.normalMap;
        material.aoMap = saved.aoMap;
        material.roughnessMap = saved.roughnessMap;
        material.metalnessMap = saved.metalnessMap;
        material.needsUpdate = true;
      }
      white?.dispose();
    },
  };
}
