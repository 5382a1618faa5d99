// Frames on a surface triangle: where an anchored accessory sits on the mesh's current pose.
import { Matrix4, Vector3, type Mesh, type Object3D, type SkinnedMesh } from "three";
import type { SurfaceAnchor, Vec3 } from "../../model/accessories/placementRecord";

export interface TriangleCorners {
  a: Vector3;
  b: Vector3;
  c: Vector3;
}

/** The mesh reached from the root by a path of child indexes, if it is a mesh. */
export function meshAtPath(root: Object3D, path: readonly number[]): Mesh | null {
  let node: Object3D | undefined = root;
  for (const index of path) {
    node = node?.children[index];
    if (!node) return null;
  }
  return node && (node as Mesh).isMesh ? (node as Mesh) : null;
}

export function pathOf(root: Object3D, node: Object3D): number[] | null {
  const path: number[] = [];
  for (let at: Object3D | null = node; at !== root; at = at.parent) {
    if (!at || !at.parent) return null;
    path.unshift(at.parent.children.indexOf(at));
  }
  return path;
}

/**
 * The triangle's corners in the root's frame on the mesh's current (skinned) pose; none when a
 * vertex index is not below the mesh's vertex count.
 */
export function triangleCorners(mesh: Mesh, triangle: readonly number[], root: Object3D): TriangleCorners | null {
  const position = mesh.geometry.getAttribute("position");
  if (!position || triangle.length !== 3 || !triangle.every((index) => Number.isInteger(index) && index >= 0 && index < position.count)) return null;
  root.updateWorldMatrix(true, false);
  mesh.updateWorldMatrix(true, false);
  const toRoot = new Matrix4().copy(root.matrixWorld).invert().multiply(mesh.matrixWorld);
  const skinned = (mesh as SkinnedMesh).isSkinnedMesh ? (mesh as SkinnedMesh) : null;
  const corner = (index: number) => {
    const point = new Vector3().fromBufferAttribute(position, index);
    if (skinned) skinned.applyBoneTransform(index, point);
    return point.applyMatrix4(toRoot);
  };
  return { a: corner(triangle[0]), b: corner(triangle[1]), c: corner(triangle[2]) };
}

/** The triangle's frame (first edge, in-plane normal, face normal) at the barycentric point; none when degenerate. */
export function triangleFrame(corners: TriangleCorners, barycentric: Vec3, side: 1 | -1 = 1): Matrix4 | null {
  const { a, b, c } = corners;
  const edge = new Vector3().subVectors(b, a);
  const other = new Vector3().subVectors(c, a);
  const normal = new Vector3().crossVectors(edge, other);
  if (edge.lengthSq() < 1e-20 || normal.lengthSq() < 1e-20) return null;
  edge.normalize();
  normal.normalize().multiplyScalar(side);
  const across = new Vector3().crossVectors(normal, edge).normalize();
  const origin = new Vector3()
    .addScaledVector(a, barycentric[0])
    .addScaledVector(b, barycentric[1])
    .addScaledVector(c, barycentric[2]);
  if (![origin.x, origin.y, origin.z].every(Number.isFinite)) return null;
  return new Matrix4().makeBasis(edge, across, normal).setPosition(origin);
}

/** The frame a placement was stored in: its tangent off the normal, normal × tangent, the normal. */
export function storedFrame(point: Vec3, normal: Vec3, tangent: Vec3, origin?: Vec3): Matrix4 | null {
  const n = new Vector3(...normal).normalize();
  const t = new Vector3(...tangent);
  t.addScaledVector(n, -t.dot(n));
  if (t.lengthSq() < 1e-12) return null;
  t.normalize();
  const b = new Vector3().crossVectors(n, t);
  return new Matrix4().makeBasis(t, b, n).setPosition(new Vector3(...(origin ?? point)));
}

/** The anchor's current frame on the given mesh, or none when the anchor no longer fits it. */
export function anchorFrame(mesh: Mesh, anchor: SurfaceAnchor, root: Object3D): Matrix4 | null {
  const corners = triangleCorners(mesh, anchor.triangle, root);
  return corners ? triangleFrame(corners, anchor.barycentric, anchor.side ?? 1) : null;
}
