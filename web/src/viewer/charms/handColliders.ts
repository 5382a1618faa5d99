// Hands and arms of a character as charm colliders: one convex hull per bone, in that bone's frame,
// so the hull follows the bone as the character moves.
import { Matrix4, Mesh, Vector3, type Object3D, type SkinnedMesh } from "three";
import { ConvexGeometry } from "three/examples/jsm/geometries/ConvexGeometry.js";
import { buildTriangleCollider, type TriangleCollider } from "./triangleCollider";

const HAND_BONE = /^(?:hand_[lr]|arm_(?:lower|upper)_[lr](?:_twist\d*)?|finger_(?:thumb|index|middle|ring|pinky)_(?:meta|\d)_[lr])$/i;
const DOMINANT_WEIGHT = 0.35;
const MIN_POINTS = 4;

export const isHandBone = (name: string) => HAND_BONE.test(name);

function underAccessory(node: Object3D): boolean {
  for (let at: Object3D | null = node; at; at = at.parent) if (at.userData.studioAccessory) return true;
  return false;
}

/** Each skinned vertex goes to its dominant hand or arm bone, in that bone's frame at bind time. */
function bonePoints(root: Object3D): Map<Object3D, Map<string, Vector3>> {
  const points = new Map<Object3D, Map<string, Vector3>>();
  root.traverse((node) => {
    const mesh = node as SkinnedMesh;
    if (!mesh.isSkinnedMesh || underAccessory(mesh)) return;
    const { skeleton, geometry } = mesh;
    const position = geometry.getAttribute("position");
    const indices = geometry.getAttribute("skinIndex");
    const weights = geometry.getAttribute("skinWeight");
    if (!position || !indices || !weights) return;
    const toBone = skeleton.bones.map((bone, index) =>
      isHandBone(bone.name) ? new Matrix4().multiplyMatrices(skeleton.boneInverses[index], mesh.bindMatrix) : null,
    );
    if (!toBone.some(Boolean)) return;
    for (let vertex = 0; vertex < position.count; vertex++) {
      let best = -1;
      let weight = 0;
      for (let k = 0; k < 4; k++) {
        const w = weights.getComponent(vertex, k);
        if (w > weight) {
          weight = w;
          best = indices.getComponent(vertex, k);
        }
      }
      const matrix = best >= 0 ? toBone[best] : null;
      if (!matrix || weight < DOMINANT_WEIGHT) continue;
      const bone = skeleton.bones[best];
      const point = new Vector3().fromBufferAttribute(position, vertex).applyMatrix4(matrix);
      let set = points.get(bone);
      if (!set) points.set(bone, (set = new Map()));
      set.set(`${point.x.toFixed(6)},${point.y.toFixed(6)},${point.z.toFixed(6)}`, point);
    }
  });
  return points;
}

const remembered = new WeakMap<Object3D, TriangleCollider[]>();

/** Triangle colliders for the hands and arms of a model, built once per model. */
export function handColliders(root: Object3D): TriangleCollider[] {
  const known = remembered.get(root);
  if (known) return known;
  const colliders: TriangleCollider[] = [];
  for (const [bone, set] of bonePoints(root)) {
    if (set.size < MIN_POINTS) continue;
    let hull: ConvexGeometry;
    try {
      hull = new ConvexGeometry([...set.values()]);
    } catch {
      continue; // flat or degenerate point sets have no hull
    }
    const collider = buildTriangleCollider([new Mesh(hull)], bone, true);
    hull.dispose();
    if (collider.triangleCount > 0) colliders.push(collider);
  }
  remembered.set(root, colliders);
  return colliders;
}
