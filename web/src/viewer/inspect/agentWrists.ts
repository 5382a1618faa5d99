// Keeps an agent's own wrists from showing through the cuffs of the gloves it wears: pieces of the
// body mesh that sit wholly inside the cuff follow the forearm, pieces that reach into it are
// pulled towards the arm's axis.
import { Matrix4, Vector3, type BufferGeometry, type Object3D, type SkinnedMesh } from "three";
import { geometriesUsedOutside } from "../models/disposeModel";

type Side = "L" | "R";
const SIDES: Side[] = ["L", "R"];

/** The hand bone's frame of one side, taken from a mesh's bind pose. */
interface HandFrame {
  /** Mesh (geometry) space → hand space. */
  toHand: Matrix4;
  axis: Vector3;
  across: Vector3;
  up: Vector3;
  hand: number;
  lowerArm: number;
}

const Z = new Vector3(0, 0, 1);
const smoothstep = (x: number, a: number, b: number) => {
  const t = Math.min(1, Math.max(0, (x - a) / (b - a)));
  return t * t * (3 - 2 * t);
};

const isSkinned = (node: Object3D): node is SkinnedMesh => (node as SkinnedMesh).isSkinnedMesh === true;

function skinnedMeshes(root: Object3D): SkinnedMesh[] {
  const meshes: SkinnedMesh[] = [];
  root.traverse((node) => {
    if (isSkinned(node) && node.geometry.getAttribute("position")) meshes.push(node);
  });
  return meshes;
}

const boneIndex = (mesh: SkinnedMesh, name: string) => mesh.skeleton.bones.findIndex((bone) => bone.name === name);

function handFrame(mesh: SkinnedMesh, side: Side): HandFrame | null {
  const hand = boneIndex(mesh, `hand_${side}`);
  const lowerArm = boneIndex(mesh, `arm_lower_${side}`);
  if (hand < 0 || lowerArm < 0) return null;
  const inverses = mesh.skeleton.boneInverses;
  const toHand = new Matrix4().multiplyMatrices(inverses[hand], mesh.bindMatrix);
  const lowerInHand = new Vector3().applyMatrix4(new Matrix4().multiplyMatrices(inverses[hand], new Matrix4().copy(inverses[lowerArm]).invert()));
  if (lowerInHand.length() < 0.1) return null;
  const axis = lowerInHand.normalize();
  const across = new Vector3().crossVectors(Z, axis);
  if (across.lengthSq() < 1e-12) return null;
  across.normalize();
  const up = new Vector3().crossVectors(axis, across).normalize();
  return { toHand, axis, across, up, hand, lowerArm };
}

/** Axial and radial coordinates of every vertex in the hand frame (plus across/up components). */
function handCoordinates(geometry: BufferGeometry, frame: HandFrame) {
  const position = geometry.getAttribute("position");
  const count = position.count;
  const axial = new Float32Array(count);
  const radial = new Float32Array(count);
  const across = new Float32Array(count);
  const up = new Float32Array(count);
  const p = new Vector3();
  for (let i = 0; i < count; i++) {
    p.fromBufferAttribute(position, i).applyMatrix4(frame.toHand);
    const a = p.dot(frame.axis);
    const x = p.dot(frame.across);
    const y = p.dot(frame.up);
    axial[i] = a;
    across[i] = x;
    up[i] = y;
    radial[i] = Math.hypot(x, y);
  }
  return { axial, radial, across, up };
}

/** Cuff depth of one side over the glove meshes, or 0 when no glove has a measurable cuff. */
function cuffDepth(gloves: SkinnedMesh[], side: Side): number {
  let depth = 0;
  for (const mesh of gloves) {
    const frame = handFrame(mesh, side);
    if (!frame) continue;
    const { axial, radial } = handCoordinates(mesh.geometry, frame);
    for (let i = 0; i < axial.length; i++) {
      if (axial[i] > 0 && axial[i] < 0.12 && radial[i] < 0.07 && axial[i] > depth) depth = axial[i];
    }
  }
  return depth > 0.017 ? Math.min(depth, 0.048) : 0;
}

/** Connected pieces: shared corners of triangles and vertices at the same rounded position. */
function pieces(geometry: BufferGeometry): number[][] {
  const position = geometry.getAttribute("position");
  const count = position.count;
  const parent = new Int32Array(count).map((_, i) => i);
  const find = (i: number): number => {
    while (parent[i] !== i) i = parent[i] = parent[parent[i]];
    return i;
  };
  const join = (a: number, b: number) => {
    const ra = find(a);
    const rb = find(b);
    if (ra !== rb) parent[ra] = rb;
  };
  const seen = new Map<string, number>();
  const round = (v: number) => Math.round(v * 100000);
  for (let i = 0; i < count; i++) {
    const key = `${round(position.getX(i))},${round(position.getY(i))},${round(position.getZ(i))}`;
    const first = seen.get(key);
    if (first === undefined) seen.set(key, i);
    else join(i, first);
  }
  const index = geometry.getIndex();
  const corners = index ? index.count : count;
  for (let t = 0; t + 2 < corners; t += 3) {
    const a = index ? index.getX(t) : t;
    join(a, index ? index.getX(t + 1) : t + 1);
    join(a, index ? index.getX(t + 2) : t + 2);
  }
  const groups = new Map<number, number[]>();
  for (let i = 0; i < count; i++) {
    const root = find(i);
    const list = groups.get(root);
    if (list) list.push(i);
    else groups.set(root, [i]);
  }
  return [...groups.values()];
}

function sideJoints(mesh: SkinnedMesh, side: Side, frame: HandFrame): Set<number> {
  const joints = new Set([frame.hand, frame.lowerArm]);
  const twist = `arm_lower_${side}_TWIST`;
  mesh.skeleton.bones.forEach((bone, i) => {
    if (bone.name.startsWith(twist)) joints.add(i);
  });
  return joints;
}

function jointWeight(geometry: BufferGeometry, vertex: number, joints: Set<number>): number {
  const indices = geometry.getAttribute("skinIndex");
  const weights = geometry.getAttribute("skinWeight");
  if (!indices || !weights) return 0;
  let sum = 0;
  for (let c = 0; c < indices.itemSize; c++) if (joints.has(indices.getComponent(vertex, c))) sum += weights.getComponent(vertex, c);
  return sum;
}

const spans = (values: Float32Array, piece: number[]) => {
  let low = Infinity;
  let high = -Infinity;
  for (const i of piece) {
    low = Math.min(low, values[i]);
    high = Math.max(high, values[i]);
  }
  return low < -0.012 && high > 0.012;
};

/** Re-skins or pulls in the wrist pieces of one mesh; answers the new geometry, or null. */
function fitMesh(mesh: SkinnedMesh, cuffs: Record<Side, number>): BufferGeometry | null {
  const geometry = mesh.geometry;
  let edited: BufferGeometry | null = null;
  const editable = () => (edited ??= geometry.clone());
  const frames = SIDES.filter((side) => cuffs[side] > 0).flatMap((side) => {
    const frame = handFrame(mesh, side);
    return frame ? [{ side, frame, joints: sideJoints(mesh, side, frame), at: handCoordinates(geometry, frame) }] : [];
  });
  if (frames.length === 0) return null;

  for (const piece of pieces(geometry)) {
    for (const { side, frame, joints, at } of frames) {
      const cuff = cuffs[side];
      const { axial, radial } = at;
      const inside =
        piece.length >= 36 &&
        piece.every((i) => axial[i] >= -0.017 && axial[i] <= 0.092 && radial[i] <= 0.075 && jointWeight(geometry, i, joints) >= 0.72) &&
        spans(at.across, piece) &&
        spans(at.up, piece);
      if (inside) {
        const target = editable();
        const indices = target.getAttribute("skinIndex");
        const weights = target.getAttribute("skinWeight");
        for (const i of piece) {
          for (let c = 0; c < indices.itemSize; c++) {
            indices.setComponent(i, c, c === 0 ? frame.lowerArm : 0);
            weights.setComponent(i, c, c === 0 ? 1 : 0);
          }
        }
        indices.needsUpdate = true;
        weights.needsUpdate = true;
        break;
      }
      const inCuff = piece.filter((i) => axial[i] >= -0.025 && axial[i] <= cuff && radial[i] <= 0.065);
      const reachesArm = piece.some((i) => axial[i] >= 0.095 && axial[i] <= 0.25 && radial[i] <= 0.075);
      if (reachesArm && inCuff.length >= 3) {
        const target = editable();
        const position = target.getAttribute("position");
        const fromHand = new Matrix4().copy(frame.toHand).invert();
        const p = new Vector3();
        for (const i of inCuff) {
          const pull = 0.34 * (1 - smoothstep(axial[i], -0.007, cuff));
          p.copy(frame.axis).multiplyScalar(axial[i]);
          p.addScaledVector(frame.across, at.across[i] * (1 - pull));
          p.addScaledVector(frame.up, at.up[i] * (1 - pull));
          p.applyMatrix4(fromHand);
          position.setXYZ(i, p.x, p.y, p.z);
        }
        position.needsUpdate = true;
        break;
      }
    }
  }
  return edited;
}

/** For agents with a "VelmoraAgent" and a "VelmoraGloves" node; leaves other models unchanged. */
export function fitAgentWrists(root: Object3D): void {
  const agent = root.getObjectByName("VelmoraAgent");
  const gloves = root.getObjectByName("VelmoraGloves");
  if (!agent || !gloves) return;
  const gloveMeshes = skinnedMeshes(gloves);
  const cuffs: Record<Side, number> = { L: cuffDepth(gloveMeshes, "L"), R: cuffDepth(gloveMeshes, "R") };
  if (cuffs.L === 0 && cuffs.R === 0) return;
  for (const mesh of skinnedMeshes(agent)) {
    const fitted = fitMesh(mesh, cuffs);
    if (!fitted) continue;
    const old = mesh.geometry;
    mesh.geometry = fitted;
    fitted.computeBoundingBox();
    fitted.computeBoundingSphere();
    mesh.computeBoundingBox();
    mesh.computeBoundingSphere();
    if (!geometriesUsedOutside(mesh).has(old)) old.dispose();
  }
}
