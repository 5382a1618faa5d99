// Lifts the roughness of agent skin, hair and clothing, which the export leaves too glossy: a floor
// by part, lowered towards 0.31 where the surface is metal.
import type { Material, MeshStandardMaterial, Object3D } from "three";

const HEAD_WORDS = new Set(["head", "hair"]);
const NOT_HEAD_WORDS = new Set(["gasmask", "mask", "headgear", "headset"]);
const BODY_WORDS = new Set(["body", "upperbody", "lowerbody", "bodylegs", "pant"]);

/** The roughness floor of a material by its name, or null for none. */
export function roughnessFloor(name: string): number | null {
  const lower = name.toLowerCase();
  if (!lower.startsWith("tm_") && !lower.startsWith("ctm_")) return null;
  const words = lower.split("_");
  if (words.some((word) => HEAD_WORDS.has(word)) && !words.some((word) => NOT_HEAD_WORDS.has(word))) return 0.64;
  if (words.some((word) => BODY_WORDS.has(word))) return 0.61;
  return null;
}

/** The roughness the shader ends with: the floor moves towards 0.31 with metalness. */
export function flooredRoughness(roughness: number, metalness: number, floor: number): number {
  const t = Math.min(1, Math.max(0, (metalness - 0.15) / (0.7 - 0.15)));
  const metal = t * t * (3 - 2 * t);
  return Math.max(roughness, floor + (0.31 - floor) * metal);
}

const isStandard = (material: Material): material is MeshStandardMaterial => (material as MeshStandardMaterial).isMeshStandardMaterial === true;

/** Adds the floor to each matching standard material once; answers the adjusted materials. */
export function addCharacterRoughness(model: Object3D): Set<MeshStandardMaterial> {
  const adjusted = new Set<MeshStandardMaterial>();
  model.traverse((node) => {
    const material = (node as { material?: Material | Material[] }).material;
    if (!material) return;
    for (const entry of Array.isArray(material) ? material : [material]) {
      if (!isStandard(entry) || adjusted.has(entry) || entry.userData.velmoraRoughnessFloor !== undefined) continue;
      const floor = roughnessFloor(entry.name);
      if (floor === null) continue;
      entry.userData.velmoraRoughnessFloor = floor;
      const previousCompile = entry.onBeforeCompile;
      const previousKey = entry.customProgramCacheKey;
      entry.onBeforeCompile = (shader, renderer) => {
        previousCompile.call(entry, shader, renderer);
        shader.fragmentShader = shader.fragmentShader.replace(
          "#include <metalnessmap_fragment>",
          `#include <metalnessmap_fragment>\n\tfloat velmoraMetal = smoothstep( 0.15, 0.7, metalnessFactor );\n\troughnessFactor = max( roughnessFactor, mix( ${floor.toFixed(2)}, 0.31, velmoraMetal ) );`,
        );
      };
      entry.customProgramCacheKey = () => `${previousKey.call(entry)}/character-roughness-${floor}`;
      entry.needsUpdate = true;
      adjusted.add(entry);
    }
  });
  return adjusted;
}
