// Finding a stored placement on a surface set: by its anchor when the anchor's mesh is in the set,
// else by a short ray search back onto the surface around the stored point.
import { Raycaster, Vector3, type Intersection, type Mesh } from "three";
import { anchorMesh, placementFromHit, reanchor } from "./anchoring";
import type { Placement } from "../../model/accessories/placementRecord";
import { castOnSurface } from "./surfaceRays";
import type { SurfaceSet } from "./surfaceSet";

export interface ResolvedPlacement {
  /** The set's mesh the placement lies on. */
  mesh: Mesh;
  placement: Placement;
}

/** Faces whose normal agrees with the stored one at least this much are taken. */
const FACING = 0.3;

function faceNormal(hit: Intersection): Vector3 | null {
  if (!hit.face) return null;
  return hit.face.normal.clone().transformDirection(hit.object.matrixWorld);
}

export function resolvePlacement(set: SurfaceSet, placement: Placement): ResolvedPlacement | null {
  const anchor = placement.surface;
  if (anchor) {
    const source = anchorMesh(set.root, anchor);
    const copy = source ? set.meshes.find((mesh) => mesh.userData.surfaceSource === source) : undefined;
    const moved = copy ? reanchor(set.root, placement) : null;
    if (copy && moved) return { mesh: copy, placement: moved };
  }
  const normal = new Vector3(...placement.normal).normalize();
  const point = new Vector3(...placement.point);
  const reach = Math.max(0.004, 0.055 * set.span);
  const direction = normal.clone().negate();
  const raycaster = new Raycaster(point.clone().addScaledVector(normal, reach), direction, 0, 2 * reach);
  let best: { hit: Intersection; distance: number } | null = null;
  for (const hit of castOnSurface(raycaster, set.meshes)) {
    const facing = faceNormal(hit);
    if (!facing || facing.dot(normal) <= FACING) continue;
    const distance = hit.point.distanceTo(point);
    if (!best || distance < best.distance) best = { hit, distance };
  }
  if (!best) return null;
  const found = placementFromHit(set.root, best.hit, direction);
  return found ? { mesh: best.hit.object as Mesh, placement: found } : null;
}
