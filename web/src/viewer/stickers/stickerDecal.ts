// A sticker as decals projected onto the surface meshes at its placement.
import { BufferAttribute, BufferGeometry, Euler, Group, Mesh, Vector3, type Material } from "three";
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
  for (const target of mesh ? [mesh] : set.meshes) {
    const projected = new DecalGeometry(target, point, orientation, new Vector3(size, size, 0.21 * size));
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
