// Alternative pet colourings carried by the front-end: a manifest from pet id to the material it
// recolours and the image that does it.
import { SRGBColorSpace, TextureLoader, type Material, type Mesh, type MeshStandardMaterial, type Object3D, type Texture } from "three";
import { fetchFromServer } from "../../shared/resourceAccess";

export const MANIFEST_FAILED = "Не удалось прочитать окрасы питомцев.";
const FOLDER = "pet-materials/";
const PET_ID = /^pet-\d+(?:_\d+)?$/;
const IMAGE_NAME = /^[\w-]+(?:\.[\w-]+)*\.(?:webp|png)$/;

export type PetColouring = { material: string; texture: string } | null;
type Manifest = Record<string, PetColouring>;

let manifest: Promise<Manifest> | null = null;

function readManifest(): Promise<Manifest> {
  manifest ??= fetchFromServer(new URL(`${FOLDER}manifest.json`, document.baseURI))
    .then((response) => (response.ok ? response.json() : Promise.reject(new Error(`HTTP ${response.status}`))))
    .then((value: unknown) => {
      if (typeof value !== "object" || value === null || Array.isArray(value)) throw new Error("not a map");
      return value as Manifest;
    })
    .catch((error: unknown) => {
      // Forgotten, so that the next pet asks again.
      manifest = null;
      console.warn(MANIFEST_FAILED, error);
      throw new Error(MANIFEST_FAILED);
    });
  return manifest;
}

export function forgetPetManifest(): void {
  manifest = null;
}

function loadColouring(name: string): Promise<Texture> {
  return new TextureLoader().loadAsync(new URL(`${FOLDER}${name}`, document.baseURI).href).then((texture) => {
    texture.colorSpace = SRGBColorSpace;
    texture.flipY = false;
    return texture;
  });
}

const materialsOf = (mesh: Mesh): Material[] => (Array.isArray(mesh.material) ? mesh.material : [mesh.material]).filter(Boolean);

/**
 * Applies the pet's colouring. True when applied or when the pet keeps its own colours, false when
 * the manifest has no entry or the model has no material of that name.
 */
export async function applyPetColouring(scene: Object3D, petId: string, load: (name: string) => Promise<Texture> = loadColouring): Promise<boolean> {
  if (!PET_ID.test(petId)) return false;
  const entries = await readManifest();
  if (!Object.hasOwn(entries, petId)) return false;
  const entry = entries[petId];
  if (entry === null) return true;
  if (typeof entry?.material !== "string" || typeof entry.texture !== "string" || !IMAGE_NAME.test(entry.texture)) return false;
  const wanted = entry.material.toLowerCase();
  const all = new Set<MeshStandardMaterial>();
  scene.traverse((node) => {
    if ((node as Mesh).isMesh) for (const material of materialsOf(node as Mesh)) all.add(material as MeshStandardMaterial);
  });
  const matching = [...all].filter((material) => material.name.toLowerCase() === wanted);
  if (matching.length === 0) return false;
  const texture = await load(entry.texture);
  const replaced = new Set<Texture>();
  for (const material of matching) {
    const old = material.map;
    if (!old) continue;
    texture.channel = old.channel;
    texture.repeat.copy(old.repeat);
    texture.offset.copy(old.offset);
    texture.wrapS = old.wrapS;
    texture.wrapT = old.wrapT;
    material.map = texture;
    material.needsUpdate = true;
    replaced.add(old);
  }
  const stillUsed = new Set([...all].map((material) => material.map));
  for (const old of replaced) if (!stillUsed.has(old)) old.dispose();
  if (!stillUsed.has(texture)) texture.dispose();
  return true;
}
