// Surface-bound placements: made from a ray hit on a surface copy, re-found on the live mesh.
import { Triangle, Vector3, type Intersection, type Mesh, type Object3D } from "three";
import { meshKey } from "./meshKey";
import type { Placement, SurfaceAnchor, Vec3 } from "../../model/accessories/placementRecord";
import { anchorFrame, meshAtPath, pathOf, storedFrame } from "./surfaceFrame";

const toVec3 = (vector: Vector3): Vec3 => [vector.x, vector.y, vector.z];

/** The in-plane direction accessories line up with: X for a surface facing up or down, else Y. */
export function tangentFor(normal: Vector3): Vector3 {
  const reference = Math.abs(normal.y) > 0.98 ? new Vector3(1, 0, 0) : new Vector3(0, 1, 0);
  return reference.cross(normal).normalize();
}

export function isUnderAccessory(node: Object3D, root: Object3D): boolean {
  for (let at: Object3D | null = node; at && at !== root; at = at.parent) if (at.userData.studioAccessory) return true;
  return false;
}

/**
 * A placement from a hit on a surface copy whose geometry lies in the root's frame; the anchor
 * names the copy's source mesh so that the placement follows it later.
 */
export function placementFromHit(root: Object3D, hit: Intersection, direction: Vector3): Placement | null {
  const copy = hit.object as Mesh;
  const face = hit.face;
  const position = copy.geometry?.getAttribute("position");
  if (!face || !position) return null;
  const corners = [face.a, face.b, face.c].map((index) => new Vector3().fromBufferAttribute(position, index));
  const normal = new Vector3().crossVectors(new Vector3().subVectors(corners[1], corners[0]), new Vector3().subVectors(corners[2], corners[0]));
  if (normal.lengthSq() < 1e-20) return null;
  normal.normalize();
  const side: 1 | -1 = normal.dot(direction) > 0 ? -1 : 1;
  normal.multiplyScalar(side);
  const point = hit.point.clone();
  const placement: Placement = { point: toVec3(point), normal: toVec3(normal), tangent: toVec3(tangentFor(normal)) };
  const source = (copy.userData.surfaceSource as Mesh | undefined) ?? copy;
  const path = pathOf(root, source);
  if (path) {
    const weights = Triangle.getBarycoord(point, corners[0], corners[1], corners[2], new Vector3());
    const edge = new Vector3().subVectors(corners[1], corners[0]).normalize();
    if (weights) {
      placement.surface = {
        mesh: path, meshKey: meshKey(source.geometry), triangle: [face.a, face.b, face.c], barycentric: toVec3(weights),
        tangent: toVec3(edge), origin: toVec3(point), side,
      };
    }
  }
  return placement;
}

function findByKey(root: Object3D, key: string | undefined): Mesh | null {
  if (!key) return null;
  let found: Mesh | null = null;
  root.traverse((node) => {
    const mesh = node as Mesh;
    if (!found && mesh.isMesh && !isUnderAccessory(mesh, root) && meshKey(mesh.geometry) === key) found = mesh;
  });
  return found;
}

/** The mesh an anchor belongs to: its path when the key still fits, else the first mesh of the same key. */
export function anchorMesh(root: Object3D, anchor: SurfaceAnchor): Mesh | null {
  const mesh = meshAtPath(root, anchor.mesh);
  if (mesh && !isUnderAccessory(mesh, root) && (anchor.meshKey === undefined || meshKey(mesh.geometry) === anchor.meshKey)) return mesh;
  return findByKey(root, anchor.meshKey);
}

/**
 * The placement moved with its anchor's triangle on the current pose; none when the anchor is
 * not found (missing mesh, an index past the vertex count, a degenerate triangle), so that the
 * caller falls back to the stored point and normal.
 */
export function reanchor(root: Object3D, placement: Placement): Placement | null {
  const anchor = placement.surface;
  if (!anchor) return null;
  const mesh = anchorMesh(root, anchor);
  const current = mesh ? anchorFrame(mesh, anchor, root) : null;
  const stored = storedFrame(placement.point, placement.normal, anchor.tangent, anchor.origin);
  if (!current || !stored) return null;
  const map = current.multiply(stored.invert());
  const point = new Vector3(...placement.point).applyMatrix4(map);
  const normal = new Vector3(...placement.normal).transformDirection(map);
  const moved: Placement = { point: toVec3(point), normal: toVec3(normal), surface: anchor };
  if (placement.tangent) moved.tangent = toVec3(new Vector3(...placement.tangent).transformDirection(map));
  return moved;
}
