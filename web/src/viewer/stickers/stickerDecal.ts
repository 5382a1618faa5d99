// A sticker as decals projected onto the surface meshes at its placement.
import { BufferAttribute, BufferGeometry, Euler, Group, Mesh, Vector3, type InterleavedBufferAttribute, type Material } from "three";
import { DecalGeometry } from "three/examples/jsm/geometries/DecalGeometry.js";
import type { Placement } from "../accessories/placementRecord";
import type { SurfaceSet } from "../accessories/surfaceSet";
import { stickerOrientation } from "./stickerBake";

/**
 * Keeps the triangles of a non-indexed decal that face along the surface normal; a sticker on the
 * back of a face (side −1) gets its winding and normals turned so that it faces out.
 */
function facing(geometry: BufferGeometry, normal: Vector3, flip: boolean): BufferGeometry | null {
  const position = geometry.getAttribute("position");
  const kept: number[] = [];
  const a = new Vector3(), b = new Vector3(), c = new Vector3(), face = new Vector3();
  for (let index = 0; index + 2 < position.count; index += 3) {
    a.fromBufferAttribute(position, index);
    b.fromBufferAttribute(position, index + 1);
    c.fromBufferAttribute(position, index + 2);
    face.crossVectors(b.clone().sub(a), c.clone().sub(a));
    if (face.lengthSq() > 0 && face.normalize().dot(normal) >= 0.35) kept.push(...(flip ? [index, index + 2, index + 1] : [index, index + 1, index + 2]));
  }
  if (kept.length === 0) return null;
  const out = new BufferGeometry();
  for (const name of Object.keys(geometry.attributes)) {
    const attribute = geometry.getAttribute(name);
    const values = new Float32Array(kept.length * attribute.itemSize);
    kept.forEach((vertex, at) => {
      for (let item = 0; item < attribute.itemSize; item += 1) values[at * attribute.itemSize + item] = attribute.array[vertex * attribute.itemSize + item];
    });
    if (flip && name === "normal") for (let at = 0; at < values.length; at += 1) values[at] = -values[at];
    out.setAttribute(name, new BufferAttribute(values, attribute.itemSize));
  }
  return out;
}

/**
 * Per triangle its centre and the distance from it to its farthest corner (4 numbers), mesh frame,
 * kept while the geometry's positions and index stay as they were.
 */
const triangleSpheres = new WeakMap<BufferGeometry, { sources: unknown[]; spheres: Float32Array }>();

function spheresOf(geometry: BufferGeometry): Float32Array {
  const position = geometry.getAttribute("position");
  const index = geometry.getIndex();
  const version = (attribute: BufferAttribute | InterleavedBufferAttribute | null) =>
    attribute === null ? -1 : "isInterleavedBufferAttribute" in attribute ? attribute.data.version : attribute.version;
  const sources = [position, version(position), index, version(index)];
  const known = triangleSpheres.get(geometry);
  if (known && known.sources.every((source, at) => source === sources[at])) return known.spheres;
  const count = index ? index.count : position.count;
  const spheres = new Float32Array(Math.floor(count / 3) * 4);
  const p = position.array;
  const stride = (position as { data?: { stride: number } }).data?.stride ?? 3;
  const offset = (position as { offset?: number }).offset ?? 0;
  const indices = index?.array;
  // Plain arithmetic without objects per triangle: a big weapon has millions of them.
  for (let at = 0, sphere = 0; at + 2 < count; at += 3, sphere += 4) {
    const i = indices ? indices[at] : at;
    const j = indices ? indices[at + 1] : at + 1;
    const k = indices ? indices[at + 2] : at + 2;
    const ai = i * stride + offset, bi = j * stride + offset, ci = k * stride + offset;
    const mx = (p[ai] + p[bi] + p[ci]) / 3, my = (p[ai + 1] + p[bi + 1] + p[ci + 1]) / 3, mz = (p[ai + 2] + p[bi + 2] + p[ci + 2]) / 3;
    spheres[sphere] = mx;
    spheres[sphere + 1] = my;
    spheres[sphere + 2] = mz;
    spheres[sphere + 3] = Math.sqrt(Math.max(
      (p[ai] - mx) ** 2 + (p[ai + 1] - my) ** 2 + (p[ai + 2] - mz) ** 2,
      (p[bi] - mx) ** 2 + (p[bi + 1] - my) ** 2 + (p[bi + 2] - mz) ** 2,
      (p[ci] - mx) ** 2 + (p[ci + 1] - my) ** 2 + (p[ci + 2] - mz) ** 2,
    ));
  }
  triangleSpheres.set(geometry, { sources, spheres });
  return spheres;
}

/**
 * The mesh's triangles that may touch a sphere of `radius` about `centre` (world frame), as a mesh
 * of their own; null when none may. The decal projector walks every triangle it is given, so a
 * weapon of a million triangles is cut down to the sticker's neighbourhood first; the triangles'
 * bounding spheres are worked out once per geometry, for all the stickers placed on it.
 */
export function nearbyTriangles(mesh: Mesh, centre: Vector3, radius: number): Mesh | null {
  const geometry = mesh.geometry;
  const position = geometry.getAttribute("position");
  const normal = geometry.getAttribute("normal");
  if (!position || !normal) return null;
  const local = centre.clone().applyMatrix4(mesh.matrixWorld.clone().invert());
  const scale = mesh.matrixWorld.getMaxScaleOnAxis() || 1;
  const reach = radius / scale;
  const kept: number[] = [];
  const spheres = spheresOf(geometry);
  const indices = geometry.getIndex()?.array;
  for (let sphere = 0, at = 0; sphere < spheres.length; sphere += 4, at += 3) {
    const dx = spheres[sphere] - local.x, dy = spheres[sphere + 1] - local.y, dz = spheres[sphere + 2] - local.z;
    // A hair of slack covers the single-precision centres: extra triangles only cost the projector a look.
    const limit = (reach + spheres[sphere + 3]) * 1.00001;
    if (dx * dx + dy * dy + dz * dz > limit * limit) continue;
    if (indices) kept.push(indices[at], indices[at + 1], indices[at + 2]);
    else kept.push(at, at + 1, at + 2);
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
  for (const target of mesh ? [mesh] : set.meshes) {
    const near = nearbyTriangles(target, point, radius);
    if (!near) continue;
    const projected = new DecalGeometry(near, point, orientation, new Vector3(size, size, 0.21 * size));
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
