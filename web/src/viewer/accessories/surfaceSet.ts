// The meshes accessories of one surface kind may go on, as posed copies in the accessory root's frame.
import { Box3, BufferAttribute, BufferGeometry, DoubleSide, Matrix3, Matrix4, Mesh, Raycaster, Sphere, Vector3, type Bone, type Material, type Object3D, type SkinnedMesh } from "three";
import { placementFromHit, isUnderAccessory } from "./anchoring";
import type { Placement } from "../../model/accessories/placementRecord";
import { castOnSurface } from "./surfaceRays";
import { computeVertexNormals } from "./vertexNormals";

export type SurfaceKind = "weapon" | "gloves" | "agent" | "pet" | "item";

/** A bone that accessories on a skinned weapon follow, with its inverse bind matrix. */
export interface BoneBinding {
  bone: Bone;
  inverseBind: Matrix4;
}

export interface SurfaceSet {
  box: Box3;
  size: Vector3;
  span: number;
  meshes: Mesh[];
  root: Object3D;
  /** The one weapon bone every split mesh follows (skinned weapons with a single weapon bone). */
  binding?: BoneBinding;
  /** The bone each split mesh of a skinned weapon follows. */
  splitBindings: Map<Mesh, BoneBinding>;
  release: () => void;
}

const GLOVE_MATERIAL = /^(?:velmora[_ .-]?)?glove/i;
const EYE_MATERIAL = /eye|cornea|lash|iris/i;

function partOf(mesh: Object3D, root: Object3D): "weapon" | "gloves" | "pet" | null {
  for (let at: Object3D | null = mesh; at && at !== root; at = at.parent) {
    if (at.name.includes("VelmoraWeapon")) return "weapon";
    if (at.name.includes("VelmoraGloves")) return "gloves";
    if (at.name.includes("Shoulder pet")) return "pet";
  }
  return null;
}

export const materialsOf = (mesh: Mesh): Material[] => (Array.isArray(mesh.material) ? mesh.material : [mesh.material]).filter(Boolean);

export function belongs(mesh: Mesh, root: Object3D, kind: SurfaceKind): boolean {
  const materials = materialsOf(mesh);
  if (materials.length > 0 && materials.every((material) => !material.visible || material.name === "sticker_gaps")) return false;
  const part = partOf(mesh, root);
  if (kind === "gloves") return part === "gloves" || materials.some((material) => GLOVE_MATERIAL.test(material.name));
  if (kind === "agent") return part === null && !materials.some((material) => EYE_MATERIAL.test(material.name));
  return true;
}

export function visibleUnder(node: Object3D, root: Object3D): boolean {
  for (let at: Object3D | null = node; at && at !== root; at = at.parent) if (!at.visible) return false;
  return true;
}

/** Attributes that posing and moving into the root's frame write to; the others are only read. */
const MOVED = new Set(["position", "normal", "tangent"]);

/**
 * A copy of the geometry for posing: the attributes posing writes are copied, the index and the
 * other attributes shared (a big weapon's index and UVs are tens of megabytes read by nobody here).
 * Normals that are worked out again anyway start empty. Interleaved data is cloned whole.
 */
function poseCopy(source: BufferGeometry): BufferGeometry {
  const attributes = Object.entries(source.attributes);
  if (attributes.some(([, attribute]) => (attribute as { isInterleavedBufferAttribute?: boolean }).isInterleavedBufferAttribute)) return source.clone();
  const copy = new BufferGeometry();
  copy.name = source.name;
  copy.setIndex(source.index);
  const position = source.getAttribute("position");
  for (const [name, attribute] of attributes) {
    const fresh = name === "normal" && plainNormals(attribute as BufferAttribute, position?.count);
    if (!fresh) copy.setAttribute(name, MOVED.has(name) ? (attribute as BufferAttribute).clone() : attribute);
  }
  copy.morphAttributes = source.morphAttributes;
  copy.morphTargetsRelative = source.morphTargetsRelative;
  for (const group of source.groups) copy.addGroup(group.start, group.count, group.materialIndex);
  copy.setDrawRange(source.drawRange.start, source.drawRange.count);
  return copy;
}

/** Normals that `computeVertexNormals` overwrites in full, in a fresh array of the same kind. */
const plainNormals = (normal: BufferAttribute, vertices: number | undefined): boolean =>
  normal.array instanceof Float32Array && normal.itemSize === 3 && !normal.normalized && normal.count === vertices;

/**
 * `geometry.applyMatrix4` with plain single-precision positions moved in plain arithmetic, in the
 * steps of three.js's vector method (same values, no vector object per vertex).
 */
function moveGeometry(geometry: BufferGeometry, matrix: Matrix4): void {
  const position = geometry.getAttribute("position");
  const plain = position instanceof BufferAttribute && position.array instanceof Float32Array && position.itemSize === 3 && !position.normalized;
  if (!plain || geometry.boundingBox || geometry.boundingSphere) {
    geometry.applyMatrix4(matrix);
    return;
  }
  const p = position.array as Float32Array;
  const e = matrix.elements;
  for (let at = 0; at < position.count * 3; at += 3) {
    const x = p[at], y = p[at + 1], z = p[at + 2];
    const w = 1 / (e[3] * x + e[7] * y + e[11] * z + e[15]);
    p[at] = (e[0] * x + e[4] * y + e[8] * z + e[12]) * w;
    p[at + 1] = (e[1] * x + e[5] * y + e[9] * z + e[13]) * w;
    p[at + 2] = (e[2] * x + e[6] * y + e[10] * z + e[14]) * w;
  }
  position.needsUpdate = true;
  const normal = geometry.getAttribute("normal");
  if (normal) {
    normal.applyNormalMatrix(new Matrix3().getNormalMatrix(matrix));
    normal.needsUpdate = true;
  }
  const tangent = geometry.getAttribute("tangent");
  if (tangent) {
    tangent.transformDirection(matrix);
    tangent.needsUpdate = true;
  }
}

/** The mesh's geometry with its current skinned pose baked in, in the root's frame. */
export function posedGeometry(mesh: Mesh, toRoot: Matrix4): BufferGeometry {
  const geometry = poseCopy(mesh.geometry);
  const skinned = (mesh as SkinnedMesh).isSkinnedMesh ? (mesh as SkinnedMesh) : null;
  if (skinned) {
    skinned.skeleton?.update();
    const position = geometry.getAttribute("position");
    const point = new Vector3();
    for (let index = 0; index < position.count; index += 1) {
      skinned.applyBoneTransform(index, point.fromBufferAttribute(position, index));
      position.setXYZ(index, point.x, point.y, point.z);
    }
  }
  moveGeometry(geometry, new Matrix4().multiplyMatrices(toRoot, mesh.matrixWorld));
  computeVertexNormals(geometry);
  computeBounds(geometry);
  return geometry;
}

/**
 * `computeBoundingBox` and `computeBoundingSphere` over plain single-precision positions in plain
 * arithmetic, in the steps of three.js's (same values, one box pass instead of two).
 */
function computeBounds(geometry: BufferGeometry): void {
  const position = geometry.getAttribute("position");
  const plain = position instanceof BufferAttribute && position.array instanceof Float32Array && position.itemSize === 3 && !position.normalized;
  if (!plain || geometry.morphAttributes.position) {
    geometry.computeBoundingBox();
    geometry.computeBoundingSphere();
    return;
  }
  const p = position.array as Float32Array;
  const end = position.count * 3;
  let minX = Infinity, minY = Infinity, minZ = Infinity, maxX = -Infinity, maxY = -Infinity, maxZ = -Infinity;
  for (let at = 0; at < end; at += 3) {
    minX = Math.min(minX, p[at]);
    minY = Math.min(minY, p[at + 1]);
    minZ = Math.min(minZ, p[at + 2]);
    maxX = Math.max(maxX, p[at]);
    maxY = Math.max(maxY, p[at + 1]);
    maxZ = Math.max(maxZ, p[at + 2]);
  }
  const box = (geometry.boundingBox ??= new Box3());
  box.min.set(minX, minY, minZ);
  box.max.set(maxX, maxY, maxZ);
  const sphere = (geometry.boundingSphere ??= new Sphere());
  const centre = box.getCenter(sphere.center);
  let maxRadiusSq = 0;
  for (let at = 0; at < end; at += 3) {
    const dx = centre.x - p[at], dy = centre.y - p[at + 1], dz = centre.z - p[at + 2];
    maxRadiusSq = Math.max(maxRadiusSq, dx * dx + dy * dy + dz * dz);
  }
  sphere.radius = Math.sqrt(maxRadiusSq);
  // three.js reports positions that are not numbers.
  if (Number.isNaN(sphere.radius)) geometry.computeBoundingSphere();
}

/** A surface copy: the geometry in the root's frame, double-sided copies of the source's materials. */
export function surfaceCopy(source: Mesh, geometry: BufferGeometry, root: Object3D): Mesh {
  const materials = materialsOf(source).map((material) => {
    const copy = material.clone();
    copy.side = DoubleSide;
    return copy;
  });
  const copy = new Mesh(geometry, materials.length === 1 ? materials[0] : materials);
  copy.userData.surfaceSource = source;
  copy.userData.surfaceRoot = root;
  copy.updateMatrixWorld(true);
  return copy;
}

/** A set over surface copies: its rest box and the release of the copies. */
export function setOf(root: Object3D, meshes: Mesh[], splitBindings = new Map<Mesh, BoneBinding>(), binding?: BoneBinding): SurfaceSet {
  const box = new Box3();
  for (const mesh of meshes) {
    if (!mesh.geometry.boundingBox) mesh.geometry.computeBoundingBox();
    box.union(mesh.geometry.boundingBox!);
  }
  const size = box.isEmpty() ? new Vector3() : box.getSize(new Vector3());
  const released = new Set<object>();
  return {
    box, size, span: Math.max(0.05, size.x, size.y, size.z), meshes, root, binding, splitBindings,
    release: () => {
      // Split meshes may share one source geometry's attributes; each object is disposed once.
      for (const mesh of meshes) {
        if (!released.has(mesh.geometry)) mesh.geometry.dispose();
        released.add(mesh.geometry);
        for (const material of materialsOf(mesh)) if (!released.has(material)) (released.add(material), material.dispose());
      }
    },
  };
}

/** Copies of the kind's meshes with their current pose baked into the root's frame. */
export function surfaceSet(root: Object3D, kind: SurfaceKind): SurfaceSet {
  root.updateWorldMatrix(true, true);
  const toRoot = new Matrix4().copy(root.matrixWorld).invert();
  const meshes: Mesh[] = [];
  root.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh || !visibleUnder(mesh, root) || isUnderAccessory(mesh, root) || !belongs(mesh, root, kind)) return;
    meshes.push(surfaceCopy(mesh, posedGeometry(mesh, toRoot), root));
  });
  return setOf(root, meshes);
}

const GAPS = [0, -0.055, 0.055, -0.12, 0.12, -0.2, 0.2];
const WIDTHS = [0, 0.19, -0.19, 0.34, -0.34];

/** A placement at fraction t along the set's length, found by rays down its thickness. */
export function defaultPlacement(set: SurfaceSet, fraction: number): Placement {
  const sides = [set.size.x, set.size.y, set.size.z];
  const order = [0, 1, 2].sort((a, b) => sides[a] - sides[b]);
  const thickness = order[0];
  const [length, width] = sides[order[1]] >= sides[order[2]] ? [order[1], order[2]] : [order[2], order[1]];
  const min = set.box.min.toArray();
  const max = set.box.max.toArray();
  const centre = set.box.getCenter(new Vector3()).toArray();
  const down = new Vector3().setComponent(thickness, -1);
  const raycaster = new Raycaster();
  for (const gap of GAPS) {
    for (const across of WIDTHS) {
      const origin = new Vector3();
      origin.setComponent(thickness, max[thickness] + set.span);
      origin.setComponent(length, min[length] + sides[length] * (fraction + gap));
      origin.setComponent(width, centre[width] + sides[width] * across);
      raycaster.set(origin, down);
      const hit = castOnSurface(raycaster, set.meshes)[0];
      const placement = hit ? placementFromHit(set.root, hit, down) : null;
      if (placement) return placement;
    }
  }
  const point = new Vector3();
  point.setComponent(thickness, max[thickness]);
  point.setComponent(length, min[length] + sides[length] * fraction);
  point.setComponent(width, centre[width]);
  const normal = down.clone().negate();
  return { point: [point.x, point.y, point.z], normal: [normal.x, normal.y, normal.z] };
}
