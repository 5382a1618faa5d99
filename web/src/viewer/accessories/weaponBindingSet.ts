// The weapon's surface for accessories that ride on its bones: a skinned (first-person) weapon is
// split into one mesh per weapon bone, so that an accessory can follow the bone it sits on.
import { BufferAttribute, BufferGeometry, Matrix4, type Bone, type Mesh, type Object3D, type SkinnedMesh } from "three";
import { isUnderAccessory } from "./anchoring";
import { belongs, posedGeometry, setOf, surfaceCopy, visibleUnder, type BoneBinding, type SurfaceSet } from "./surfaceSet";

const WEAPON_BONE = /^weapon_(?:offset|[lr])$/i;
const MIN_WEIGHT = 0.75;

export const isWeaponBone = (bone: Bone) => WEAPON_BONE.test(bone.name);

/** Whether a skinned mesh below the root is bound to a weapon bone (else the binding set adds nothing). */
export function hasWeaponBones(root: Object3D): boolean {
  let found = false;
  root.traverse((node) => {
    const skinned = node as SkinnedMesh;
    if (!found && skinned.isSkinnedMesh && !isUnderAccessory(skinned, root)) found = skinned.skeleton?.bones.some(isWeaponBone) ?? false;
  });
  return found;
}

/** Triangles (as vertex index triples) whose three corners each give the bone a weight of at least 0.75. */
export function trianglesOfBone(geometry: BufferGeometry, boneIndex: number): number[] {
  const skinIndex = geometry.getAttribute("skinIndex");
  const skinWeight = geometry.getAttribute("skinWeight");
  const position = geometry.getAttribute("position");
  if (!skinIndex || !skinWeight || !position) return [];
  const held = (vertex: number) => {
    for (let slot = 0; slot < 4; slot += 1) {
      if (skinIndex.getComponent(vertex, slot) === boneIndex && skinWeight.getComponent(vertex, slot) >= MIN_WEIGHT) return true;
    }
    return false;
  };
  const index = geometry.index;
  const count = index ? index.count : position.count;
  const kept: number[] = [];
  for (let corner = 0; corner + 2 < count; corner += 3) {
    const triangle = [0, 1, 2].map((offset) => (index ? index.getX(corner + offset) : corner + offset));
    if (triangle.every(held)) kept.push(...triangle);
  }
  return kept;
}

/**
 * Static weapon meshes as posed copies in the root's frame, and every skinned mesh with weapon
 * bones split into one copy per such bone; skinned meshes without weapon bones are left out.
 * The split copies keep the source's vertex numbering, so hits on them anchor on the source.
 */
export function weaponBindingSet(root: Object3D): SurfaceSet {
  root.updateWorldMatrix(true, true);
  const toRoot = new Matrix4().copy(root.matrixWorld).invert();
  const meshes: Mesh[] = [];
  const splitBindings = new Map<Mesh, BoneBinding>();
  const bones = new Set<Bone>();
  root.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh || !visibleUnder(mesh, root) || isUnderAccessory(mesh, root) || !belongs(mesh, root, "weapon")) return;
    const skinned = (mesh as SkinnedMesh).isSkinnedMesh ? (mesh as SkinnedMesh) : null;
    if (!skinned) {
      meshes.push(surfaceCopy(mesh, posedGeometry(mesh, toRoot), root));
      return;
    }
    const skeleton = skinned.skeleton;
    const weaponBones = skeleton ? skeleton.bones.map((bone, index) => ({ bone, index })).filter(({ bone }) => isWeaponBone(bone)) : [];
    if (weaponBones.length === 0) return;
    const posed = posedGeometry(mesh, toRoot);
    let used = false;
    for (const { bone, index } of weaponBones) {
      const triangles = trianglesOfBone(mesh.geometry, index);
      if (triangles.length === 0) continue;
      const split = new BufferGeometry();
      for (const [name, attribute] of Object.entries(posed.attributes)) split.setAttribute(name, attribute);
      split.setIndex(new BufferAttribute(new Uint32Array(triangles), 1));
      split.computeBoundingBox();
      split.computeBoundingSphere();
      const copy = surfaceCopy(mesh, split, root);
      meshes.push(copy);
      splitBindings.set(copy, { bone, inverseBind: skeleton.boneInverses[index].clone() });
      bones.add(bone);
      used = true;
    }
    if (!used) posed.dispose();
  });
  // With a single weapon bone every split mesh shares one binding.
  const shared = bones.size === 1 ? [...splitBindings.values()][0] : undefined;
  if (shared) for (const copy of splitBindings.keys()) splitBindings.set(copy, shared);
  return setOf(root, meshes, splitBindings, shared);
}
