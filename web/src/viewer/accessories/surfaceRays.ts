// Ray casts on surface copies. three.js tests a ray against every triangle of a mesh; a weapon of a
// million triangles is first cut down to the triangles whose bounding spheres the ray passes, and
// only those go through three.js's own test, so the hits are the ones a full cast finds.
import { BufferAttribute, BufferGeometry, Matrix4, Mesh, Ray, type Intersection, type Raycaster } from "three";
import { BLOCK, sphereBlocks, triangleSpheres } from "./triangleSpheres";

/** Numbers of the triangles whose bounding spheres the ray (in the mesh's frame) may pass. */
function shortlist(geometry: BufferGeometry, ray: Ray): Uint32Array {
  const spheres = triangleSpheres(geometry);
  if (!geometry.boundingSphere) geometry.computeBoundingSphere();
  const bounds = geometry.boundingSphere!;
  // The spheres are stored in single precision: a margin well above its rounding at this size.
  const margin = 1e-5 * (bounds.radius + Math.abs(bounds.center.x) + Math.abs(bounds.center.y) + Math.abs(bounds.center.z));
  const { origin: o, direction: d } = ray;
  const found: number[] = [];
  const blocks = sphereBlocks(spheres);
  const triangles = spheres.length / 4;
  for (let block = 0; block * BLOCK < triangles; block++) {
    // The block's ball holds every sphere of the block: a block is skipped only when the ray
    // misses that ball grown by what a triangle's own test allows.
    const b = block * 7;
    const cx = (blocks[b] + blocks[b + 3]) / 2, cy = (blocks[b + 1] + blocks[b + 4]) / 2, cz = (blocks[b + 2] + blocks[b + 5]) / 2;
    const half = Math.hypot(blocks[b + 3] - blocks[b], blocks[b + 4] - blocks[b + 1], blocks[b + 5] - blocks[b + 2]) / 2;
    const most = blocks[b + 6] + margin;
    const wx = cx - o.x, wy = cy - o.y, wz = cz - o.z;
    const centreAlong = wx * d.x + wy * d.y + wz * d.z;
    const qx = wx - centreAlong * d.x, qy = wy - centreAlong * d.y, qz = wz - centreAlong * d.z;
    const ball = (half + most) * 1.001 + margin;
    if (centreAlong < -(ball + most) * 1.001 || qx * qx + qy * qy + qz * qz > ball * ball) continue;
    const end = Math.min(triangles, (block + 1) * BLOCK) * 4;
    for (let sphere = block * BLOCK * 4, triangle = block * BLOCK; sphere < end; sphere += 4, triangle++) {
      const vx = spheres[sphere] - o.x, vy = spheres[sphere + 1] - o.y, vz = spheres[sphere + 2] - o.z;
      const reach = spheres[sphere + 3] + margin;
      const along = vx * d.x + vy * d.y + vz * d.z;
      // Wholly behind the ray's start.
      if (along < -reach) continue;
      const px = vx - along * d.x, py = vy - along * d.y, pz = vz - along * d.z;
      if (px * px + py * py + pz * pz <= reach * reach) found.push(triangle);
    }
  }
  return Uint32Array.from(found);
}

/**
 * Whether three.js would walk this mesh's triangles plainly: one material, every triangle drawn,
 * no morphing. Other meshes are cast on as they are.
 */
function plainlyCast(mesh: Mesh): boolean {
  const geometry = mesh.geometry;
  const position = geometry.getAttribute("position");
  return (
    Boolean(position) &&
    !Array.isArray(mesh.material) &&
    mesh.material !== undefined &&
    geometry.drawRange.start === 0 &&
    geometry.drawRange.count === Infinity &&
    !geometry.morphAttributes.position
  );
}

/** One mesh's hits, appended to `hits` as `mesh.raycast` would append them. */
function castOn(raycaster: Raycaster, mesh: Mesh, hits: Intersection[]): void {
  if (!plainlyCast(mesh)) {
    mesh.raycast(raycaster, hits);
    return;
  }
  const geometry = mesh.geometry;
  const local = raycaster.ray.clone().applyMatrix4(new Matrix4().copy(mesh.matrixWorld).invert());
  const triangles = shortlist(geometry, local);
  if (triangles.length === 0) return;
  const index = geometry.getIndex();
  const corners = new Uint32Array(triangles.length * 3);
  for (let k = 0; k < triangles.length; k++) {
    for (let corner = 0; corner < 3; corner++) corners[k * 3 + corner] = index ? index.getX(triangles[k] * 3 + corner) : triangles[k] * 3 + corner;
  }
  // The shortlisted triangles over the same vertices, with the mesh's bounds for three.js's early outs.
  const short = new BufferGeometry();
  for (const [name, attribute] of Object.entries(geometry.attributes)) short.setAttribute(name, attribute);
  short.setIndex(new BufferAttribute(corners, 1));
  short.boundingSphere = geometry.boundingSphere;
  short.boundingBox = geometry.boundingBox;
  const stand = new Mesh(short, mesh.material);
  stand.matrixWorld.copy(mesh.matrixWorld);
  const found: Intersection[] = [];
  stand.raycast(raycaster, found);
  for (const hit of found) {
    hit.object = mesh;
    if (hit.faceIndex !== undefined && hit.faceIndex !== null) hit.faceIndex = triangles[hit.faceIndex];
    hits.push(hit);
  }
}

/** The hits of the ray on the meshes (not their children), nearest first, as `intersectObjects` gives them. */
export function castOnSurface(raycaster: Raycaster, meshes: readonly Mesh[]): Intersection[] {
  const hits: Intersection[] = [];
  for (const mesh of meshes) if (mesh.layers.test(raycaster.layers)) castOn(raycaster, mesh, hits);
  return hits.sort((a, b) => a.distance - b.distance);
}
