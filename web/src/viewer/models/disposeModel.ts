// Releases a model's GPU resources: textures, then materials, then geometries, each once.
import type { BufferGeometry, Material, Mesh, Object3D, Texture } from "three";

const isTexture = (value: unknown): value is Texture => !!value && (value as Texture).isTexture === true;

function topOf(node: Object3D): Object3D {
  let top = node;
  while (top.parent) top = top.parent;
  return top;
}

/** Geometries used by meshes of the same scene graph outside `root` (shared by a clone). */
export function geometriesUsedOutside(root: Object3D, except: Set<Object3D> = new Set()): Set<BufferGeometry> {
  const inside = new Set<Object3D>(except);
  root.traverse((node) => inside.add(node));
  const used = new Set<BufferGeometry>();
  topOf(root).traverse((node) => {
    const mesh = node as Mesh;
    if (mesh.isMesh && !inside.has(node) && mesh.geometry) used.add(mesh.geometry);
  });
  return used;
}

export function disposeModel(root: Object3D | null | undefined): void {
  if (!root) return;
  const keep = geometriesUsedOutside(root);
  const geometries = new Set<BufferGeometry>();
  const materials = new Set<Material>();
  const textures = new Set<Texture>();
  root.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh) return;
    if (mesh.geometry && !keep.has(mesh.geometry)) geometries.add(mesh.geometry);
    for (const material of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) {
      if (!material) continue;
      materials.add(material);
      // Also textures kept under extra property names (stickers, charms, eyes).
      for (const value of Object.values(material)) if (isTexture(value)) textures.add(value);
    }
  });
  textures.forEach((texture) => texture.dispose());
  materials.forEach((material) => material.dispose());
  geometries.forEach((geometry) => geometry.dispose());
}
