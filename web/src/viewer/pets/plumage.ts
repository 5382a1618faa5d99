// Matte feathers, glossy eyes: a roughness floor on pet plumage materials that the eyes escape,
// weighted per vertex by the eye bones.
import { BufferAttribute, type Material, type MeshStandardMaterial, type Object3D, type SkinnedMesh } from "three";

const PLUMAGE = /^(?:chicken_|chick_yellow(?:_|$))/i;
const EYE_BONE = /^eye_[lr](?:_env)?$/i;

const materialsOf = (mesh: SkinnedMesh): Material[] => (Array.isArray(mesh.material) ? mesh.material : [mesh.material]).filter(Boolean);

/** Per vertex, the sum of its skin weights on the eye bones. */
export function eyeWeights(mesh: SkinnedMesh): Float32Array {
  const indices = mesh.geometry.getAttribute("skinIndex");
  const weights = mesh.geometry.getAttribute("skinWeight");
  const count = mesh.geometry.getAttribute("position")?.count ?? 0;
  const out = new Float32Array(count);
  if (!indices || !weights || !mesh.skeleton) return out;
  const eyes = new Set(mesh.skeleton.bones.flatMap((bone, index) => (EYE_BONE.test(bone.name) ? [index] : [])));
  if (eyes.size === 0) return out;
  for (let vertex = 0; vertex < count; vertex += 1) {
    let sum = 0;
    for (let k = 0; k < 4; k += 1) if (eyes.has(indices.getComponent(vertex, k))) sum += weights.getComponent(vertex, k);
    out[vertex] = sum;
  }
  return out;
}

export const plumageFloor = (name: string) => (/^chick_/i.test(name) ? 0.86 : 0.68);

function patch(material: MeshStandardMaterial, floor: number): void {
  const previous = material.onBeforeCompile;
  const previousKey = material.customProgramCacheKey;
  material.onBeforeCompile = (shader, renderer) => {
    previous.call(material, shader, renderer);
    shader.vertexShader = shader.vertexShader
      .replace("#include <common>", "#include <common>\nattribute float petEyeWeight;\nvarying float vPetEyeWeight;")
      .replace("#include <begin_vertex>", "#include <begin_vertex>\nvPetEyeWeight = petEyeWeight;");
    shader.fragmentShader = shader.fragmentShader
      .replace("#include <common>", "#include <common>\nvarying float vPetEyeWeight;")
      .replace(
        "#include <roughnessmap_fragment>",
        `#include <roughnessmap_fragment>\nroughnessFactor = mix(max(roughnessFactor, ${floor.toFixed(2)}), roughnessFactor, clamp(vPetEyeWeight, 0.0, 1.0));`,
      );
  };
  material.customProgramCacheKey = () => `${previousKey.call(material)}/plumage-roughness-${floor}`;
  material.needsUpdate = true;
}

export function addPlumageRoughness(scene: Object3D): Set<Material> {
  const adjusted = new Set<Material>();
  scene.traverse((node) => {
    const mesh = node as SkinnedMesh;
    if (!mesh.isSkinnedMesh) return;
    const plumage = materialsOf(mesh).filter((material) => PLUMAGE.test(material.name) && (material as MeshStandardMaterial).isMeshStandardMaterial);
    if (plumage.length === 0) return;
    if (!mesh.geometry.getAttribute("petEyeWeight")) mesh.geometry.setAttribute("petEyeWeight", new BufferAttribute(eyeWeights(mesh), 1));
    for (const material of plumage as MeshStandardMaterial[]) {
      if (adjusted.has(material)) continue;
      adjusted.add(material);
      const floor = plumageFloor(material.name);
      if (/^chick_/i.test(material.name)) {
        material.metalness = 0;
        material.metalnessMap = null;
        material.envMapIntensity = 0.46;
        material.normalScale.multiplyScalar(/_fur$/i.test(material.name) ? 0.48 : 0.72);
        if (material.alphaTest > 0) material.alphaToCoverage = true;
      }
      patch(material, floor);
    }
  });
  return adjusted;
}
