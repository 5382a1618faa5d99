// A charm's collision shape: up to 27 spheres over its vertices, in its swinging node's frame.
import { Box3, Matrix4, Vector3, type Mesh, type Object3D } from "three";

export interface Sphere {
  center: Vector3;
  radius: number;
}

const SAMPLES = 1800;

/** Vertices of the visible meshes below the node, in the node's frame without its own rotation and translation. */
function samplePoints(node: Object3D): Vector3[] {
  node.updateWorldMatrix(true, true);
  const own = new Matrix4().makeScale(node.scale.x, node.scale.y, node.scale.z);
  const toNode = new Matrix4().copy(node.matrixWorld).invert();
  const points: Vector3[] = [];
  node.traverse((child) => {
    const mesh = child as Mesh;
    if (!mesh.isMesh || !mesh.visible || mesh.userData.noCharmCollision) return;
    const position = mesh.geometry.getAttribute("position");
    if (!position) return;
    const matrix = new Matrix4().multiplyMatrices(own, toNode).multiply(mesh.matrixWorld);
    const stride = Math.max(1, Math.floor(position.count / SAMPLES));
    for (let index = 0; index < position.count; index += stride) points.push(new Vector3().fromBufferAttribute(position, index).applyMatrix4(matrix));
  });
  return points;
}

export function charmShape(node: Object3D): Sphere[] {
  const all = samplePoints(node);
  if (all.length === 0) return [{ center: new Vector3(0, -0.025, 0), radius: 0.012 }];
  const full = new Box3().setFromPoints(all);
  // The top of the body is the loop on the ring: it does not collide.
  const cut = full.max.y - (full.max.y - full.min.y) * 0.16;
  const kept = all.filter((point) => point.y <= cut);
  const points = kept.length > 0 ? kept : all;
  const box = new Box3().setFromPoints(points);
  const size = box.getSize(new Vector3());
  const cell = Math.max(size.x, size.y, size.z) / 3;
  const cells = new Map<number, Box3>();
  for (const point of points) {
    const index = (axis: "x" | "y" | "z") => (cell > 0 ? Math.min(2, Math.floor((point[axis] - box.min[axis]) / cell)) : 0);
    const key = index("x") * 9 + index("y") * 3 + index("z");
    const bounds = cells.get(key) ?? new Box3();
    cells.set(key, bounds.expandByPoint(point));
  }
  return [...cells.values()].map((bounds) => ({
    center: bounds.getCenter(new Vector3()),
    radius: Math.max(0.2 * cell, bounds.getSize(new Vector3()).length() / 2),
  }));
}
