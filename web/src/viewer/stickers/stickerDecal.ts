// A sticker as decals projected onto the surface meshes at its placement.
import { BufferAttribute, BufferGeometry, Euler, Group, Matrix4, Mesh, Vector3, type Material } from "three";
import { DecalGeometry } from "three/examples/jsm/geometries/DecalGeometry.js";
import type { Placement } from "../../model/accessories/placementRecord";
import type { SurfaceSet } from "../accessories/surfaceSet";
import { BLOCK, sphereBlocks, triangleSpheres } from "../accessories/triangleSpheres";
import { stickerOrientation } from "./stickerBake";

/**
 * Keeps the triangles of a non-indexed decal that face along the surface normal; a sticker on the
 * back of a face (side −1) gets its winding and normals turned so that it faces out.
 */
function facing(geometry: BufferGeometry, normal: Vector3, flip: boolean): BufferGeometry | null {
  const position = geometry.getAttribute("position");
  const p = position.array;
  const kept = new Uint32Array(position.count - (position.count % 3));
  let count = 0;
  for (let index = 0; index + 2 < position.count; index += 3) {
    // (b − a) × (c − a), normalised, in the steps of three.js's vector methods.
    const a = index * 3, b = a + 3, c = a + 6;
    const ux = p[b] - p[a], uy = p[b + 1] - p[a + 1], uz = p[b + 2] - p[a + 2];
    const vx = p[c] - p[a], vy = p[c + 1] - p[a + 1], vz = p[c + 2] - p[a + 2];
    let x = uy * vz - uz * vy, y = uz * vx - ux * vz, z = ux * vy - uy * vx;
    const lengthSq = x * x + y * y + z * z;
    if (!(lengthSq > 0)) continue;
    const scale = 1 / (Math.sqrt(x * x + y * y + z * z) || 1);
    x *= scale;
    y *= scale;
    z *= scale;
    if (!(x * normal.x + y * normal.y + z * normal.z >= 0.35)) continue;
    kept[count++] = index;
    kept[count++] = flip ? index + 2 : index + 1;
    kept[count++] = flip ? index + 1 : index + 2;
  }
  if (count === 0) return null;
  const out = new BufferGeometry();
  for (const name of Object.keys(geometry.attributes)) {
    const attribute = geometry.getAttribute(name);
    const size = attribute.itemSize;
    const from = attribute.array;
    const values = new Float32Array(count * size);
    for (let at = 0; at < count; at++) for (let item = 0; item < size; item++) values[at * size + item] = from[kept[at] * size + item];
    if (flip && name === "normal") for (let at = 0; at < values.length; at += 1) values[at] = -values[at];
    out.setAttribute(name, new BufferAttribute(values, size));
  }
  return out;
}

/** A decal's box: world → box frame, and its half size along the box's axes. */
export interface DecalBox {
  toBox: Matrix4;
  half: Vector3;
}

/**
 * Whether the triangle lies wholly beyond one face of the box by more than `slack` (corners in the
 * mesh frame, `m` the mesh → box matrix's elements). The decal projector clips such a triangle away
 * completely, so leaving it out changes none of its output.
 */
function outsideBox(m: ArrayLike<number>, half: Vector3, slack: number, corners: ArrayLike<number>, a: number, b: number, c: number): boolean {
  let beyond = 0b111111;
  for (const at of [a, b, c]) {
    const x = corners[at], y = corners[at + 1], z = corners[at + 2];
    const w = 1 / (m[3] * x + m[7] * y + m[11] * z + m[15]);
    const bx = (m[0] * x + m[4] * y + m[8] * z + m[12]) * w;
    const by = (m[1] * x + m[5] * y + m[9] * z + m[13]) * w;
    const bz = (m[2] * x + m[6] * y + m[10] * z + m[14]) * w;
    let faces = 0;
    if (bx - half.x > slack) faces |= 1;
    if (-bx - half.x > slack) faces |= 2;
    if (by - half.y > slack) faces |= 4;
    if (-by - half.y > slack) faces |= 8;
    if (bz - half.z > slack) faces |= 16;
    if (-bz - half.z > slack) faces |= 32;
    beyond &= faces;
    if (beyond === 0) return false;
  }
  return true;
}

/**
 * The mesh's triangles that may touch a sphere of `radius` about `centre` (world frame), as a mesh
 * of their own; null when none may. The decal projector walks every triangle it is given with
 * objects per corner, so a weapon of a million triangles is cut down to the sticker's neighbourhood
 * first; the triangles' bounding spheres are worked out once per geometry, for all the stickers
 * placed on it. With `box`, triangles wholly beyond one of the decal box's faces are left out too.
 */
export function nearbyTriangles(mesh: Mesh, centre: Vector3, radius: number, box?: DecalBox): Mesh | null {
  const geometry = mesh.geometry;
  const position = geometry.getAttribute("position");
  const normal = geometry.getAttribute("normal");
  if (!position || !normal) return null;
  const local = centre.clone().applyMatrix4(mesh.matrixWorld.clone().invert());
  const scale = mesh.matrixWorld.getMaxScaleOnAxis() || 1;
  const reach = radius / scale;
  const kept: number[] = [];
  const spheres = triangleSpheres(geometry);
  const indices = geometry.getIndex()?.array;
  const corners = position.array;
  const stride = (position as { data?: { stride: number } }).data?.stride ?? 3;
  const offset = (position as { offset?: number }).offset ?? 0;
  const toBox = box ? new Matrix4().multiplyMatrices(box.toBox, mesh.matrixWorld).elements : null;
  // Far above the rounding of the two ways of reaching the box frame, far below any visible size.
  const slack = box ? 1e-6 * Math.max(box.half.x, box.half.y, box.half.z) : 0;
  const blocks = sphereBlocks(spheres);
  const triangles = spheres.length / 4;
  for (let block = 0; block * BLOCK < triangles; block++) {
    // A block is skipped only when its box is farther than any of its triangles may reach.
    const b = block * 7;
    const ex = Math.max(blocks[b] - local.x, 0, local.x - blocks[b + 3]);
    const ey = Math.max(blocks[b + 1] - local.y, 0, local.y - blocks[b + 4]);
    const ez = Math.max(blocks[b + 2] - local.z, 0, local.z - blocks[b + 5]);
    const reachOfBlock = (reach + blocks[b + 6]) * 1.00001;
    if (ex * ex + ey * ey + ez * ez > reachOfBlock * reachOfBlock) continue;
    const end = Math.min(triangles, (block + 1) * BLOCK) * 4;
    for (let sphere = block * BLOCK * 4, at = block * BLOCK * 3; sphere < end; sphere += 4, at += 3) {
      const dx = spheres[sphere] - local.x, dy = spheres[sphere + 1] - local.y, dz = spheres[sphere + 2] - local.z;
      // A hair of slack covers the single-precision centres: extra triangles only cost the projector a look.
      const limit = (reach + spheres[sphere + 3]) * 1.00001;
      if (dx * dx + dy * dy + dz * dz > limit * limit) continue;
      const i = indices ? indices[at] : at;
      const j = indices ? indices[at + 1] : at + 1;
      const k = indices ? indices[at + 2] : at + 2;
      if (box && toBox && outsideBox(toBox, box.half, slack, corners, i * stride + offset, j * stride + offset, k * stride + offset)) continue;
      kept.push(i, j, k);
    }
  }
  if (kept.length === 0) return null;
  const near = new BufferGeometry();
  for (const [name, attribute] of [["position", position], ["normal", normal]] as const) {
    const values = new Float32Array(kept.length * 3);
    kept.forEach((vertex, at) => {
      values[at * 3] = attribute.getX(vertex);
      values[at * 3 + 1] = attribute.getY(vertex);
      values[at * 3 + 2] = attribute.getZ(vertex);
    });
    near.setAttribute(name, new BufferAttribute(values, 3));
  }
  const cut = new Mesh(near);
  cut.matrixWorld.copy(mesh.matrixWorld);
  cut.matrixAutoUpdate = false;
  cut.matrixWorldAutoUpdate = false;
  return cut;
}

/** Decals of a sticker on the given mesh, or on every mesh of the set. */
export function placeStickerDecal(
  set: SurfaceSet,
  sticker: { rotation: number; scale: number },
  slot: number,
  placement: Placement,
  material: Material,
  mesh?: Mesh,
): Group {
  const group = new Group();
  group.name = `Sticker ${slot + 1}`;
  group.userData.stickerSlot = slot;
  group.userData.placement = placement;
  const size = set.span * 0.075 * sticker.scale;
  const side = placement.surface?.side ?? 1;
  const normal = new Vector3(...placement.normal).normalize();
  const orientation = new Euler().setFromQuaternion(stickerOrientation(placement, sticker.rotation));
  const point = new Vector3(...placement.point);
  const lift = normal.clone().multiplyScalar(set.span * (0.00032 + 0.00009 * slot));
  // The decal box's corners lie within half its diagonal of the point.
  const radius = 0.5 * Math.hypot(size, size, 0.21 * size);
  const boxSize = new Vector3(size, size, 0.21 * size);
  // The projector's own frame: rotation from the Euler angles, then the point.
  const box = { toBox: new Matrix4().makeRotationFromEuler(orientation).setPosition(point).invert(), half: boxSize.clone().multiplyScalar(0.5) };
  for (const target of mesh ? [mesh] : set.meshes) {
    const near = nearbyTriangles(target, point, radius, box);
    if (!near) continue;
    const projected = new DecalGeometry(near, point, orientation, boxSize);
    near.geometry.dispose();
    const kept = facing(projected, normal.clone().multiplyScalar(side), side === -1);
    projected.dispose();
    if (!kept) continue;
    kept.translate(lift.x, lift.y, lift.z);
    const decal = new Mesh(kept, material);
    decal.renderOrder = -10 + slot;
    group.add(decal);
  }
  return group;
}
