// Where a shoulder pet sits each frame: on the agent's left shoulder, turned with the spine, its
// feet held on the shoulder's surface by a small solver over nearby candidate points.
import {
  BufferGeometry, DoubleSide, Float32BufferAttribute, Matrix4, Mesh, MeshBasicMaterial, Quaternion, Raycaster, Vector3,
  type Object3D, type SkinnedMesh,
} from "three";

const SHOULDER_BONES = ["clavicle_L", "arm_upper_L", "spine_3"];
const SHOULDER_WEIGHT = 0.28;
const MAX_TILT = Math.PI / 9;
const CANDIDATES: [number, number][] = [
  [0, 0], [-0.014, 0], [-0.028, 0], [-0.042, 0], [0, -0.014], [-0.014, -0.014], [-0.028, -0.014], [0, 0.014], [-0.014, 0.014], [-0.028, 0.014],
];

/** The agent's shoulder triangles, re-posed whenever the spine or the upper arm moves. */
export class ShoulderSurface {
  readonly mesh: Mesh;
  private readonly sources: { mesh: SkinnedMesh; corners: number[] }[] = [];
  private lastPose = "";

  constructor(
    agent: Object3D,
    private readonly watched: Object3D[],
  ) {
    const body = agent.getObjectByName("VelmoraAgent") ?? agent;
    const bones = new Set(SHOULDER_BONES);
    agent.updateMatrixWorld(true);
    const toModel = new Matrix4().copy(agent.matrixWorld).invert();
    body.traverse((node) => {
      const skinned = node as SkinnedMesh;
      if (!skinned.isSkinnedMesh || node.userData.studioAccessory) return;
      const { geometry, skeleton } = skinned;
      const indices = geometry.getAttribute("skinIndex");
      const weights = geometry.getAttribute("skinWeight");
      if (!indices || !weights) return;
      const near = (vertex: number) => {
        for (let k = 0; k < 4; k++) if (weights.getComponent(vertex, k) > SHOULDER_WEIGHT && bones.has(skeleton.bones[indices.getComponent(vertex, k)]?.name)) return true;
        return false;
      };
      const index = geometry.getIndex();
      const count = index ? index.count : geometry.getAttribute("position").count;
      const corners: number[] = [];
      const point = new Vector3();
      const centre = new Vector3();
      for (let k = 0; k + 2 < count; k += 3) {
        const triangle = [0, 1, 2].map((j) => (index ? index.getX(k + j) : k + j));
        if (!triangle.some(near)) continue;
        centre.set(0, 0, 0);
        for (const vertex of triangle) centre.add(skinned.localToWorld(skinned.getVertexPosition(vertex, point)).applyMatrix4(toModel));
        const x = centre.x / 3;
        if (x >= 0.065 && x <= 0.34) corners.push(...triangle);
      }
      if (corners.length > 0) this.sources.push({ mesh: skinned, corners });
    });
    const geometry = new BufferGeometry();
    const total = this.sources.reduce((sum, source) => sum + source.corners.length, 0);
    geometry.setAttribute("position", new Float32BufferAttribute(new Float32Array(total * 3), 3));
    this.mesh = new Mesh(geometry, new MeshBasicMaterial({ side: DoubleSide }));
    this.mesh.matrixAutoUpdate = false;
  }

  get triangleCount(): number {
    return this.mesh.geometry.getAttribute("position").count / 3;
  }

  /** Brings the triangles to the current pose (world space) when the watched bones moved. */
  update(): void {
    const pose = this.watched.map((bone) => bone.matrixWorld.elements.map((value) => value.toFixed(6)).join(",")).join("|");
    if (pose === this.lastPose) return;
    this.lastPose = pose;
    const position = this.mesh.geometry.getAttribute("position") as Float32BufferAttribute;
    const point = new Vector3();
    let at = 0;
    for (const { mesh, corners } of this.sources) {
      for (const vertex of corners) {
        mesh.localToWorld(mesh.getVertexPosition(vertex, point));
        position.setXYZ(at++, point.x, point.y, point.z);
      }
    }
    position.needsUpdate = true;
    this.mesh.geometry.computeBoundingSphere();
    this.mesh.geometry.computeBoundingBox();
  }

  /** How far the surface lies above a point along `up` (searched within `range`), or null. */
  height(point: Vector3, up: Vector3, range: number): number | null {
    const raycaster = new Raycaster(point.clone().addScaledVector(up, range), up.clone().negate(), 0, 2 * range);
    const hit = raycaster.intersectObject(this.mesh, false)[0];
    return hit && hit.distance < 2 * range ? range - hit.distance : null;
  }

  dispose(): void {
    this.mesh.geometry.dispose();
    (this.mesh.material as MeshBasicMaterial).dispose();
  }
}

export interface SeatInput {
  surface: ShoulderSurface;
  agent: Object3D;
  clavicle: Object3D;
  upperArm: Object3D;
  spine: Object3D;
  /** The two foot points in the pet group's frame (already lowered). */
  feet: [Vector3, Vector3];
  /** The group's scale under the clavicle (0.86, or 0.82 for the chick). */
  groupScale: number;
  /** How far forward of the upper arm the base point sits, in shoulder units (0.012 or 0.026). */
  forward: number;
}

export interface Seat {
  position: Vector3;
  rotation: Quaternion;
  scale: number;
}

const axis = (matrix: Matrix4, column: number) => new Vector3().setFromMatrixColumn(matrix, column).normalize();

/** The feet heights at a pose, or null when a foot finds no surface. */
function feetHeights(input: SeatInput, point: Vector3, rotation: Quaternion, size: number, up: Vector3, range: number): [number, number] | null {
  const heights = input.feet.map((foot) => input.surface.height(foot.clone().multiplyScalar(size).applyQuaternion(rotation).add(point), up, range));
  return heights[0] === null || heights[1] === null ? null : [heights[0], heights[1]];
}

/** Up to five passes tilting the pet until both feet touch; the point is then raised onto them. */
function solveCandidate(input: SeatInput, start: Vector3, base: Quaternion, k: number, size: number, up: Vector3): { position: Vector3; rotation: Quaternion; error: number } | null {
  const range = 0.28 * k;
  const rotation = base.clone();
  let heights: [number, number] | null = null;
  for (let pass = 0; pass < 5; pass++) {
    heights = feetHeights(input, start, rotation, size, up, range);
    if (!heights) return null;
    const difference = heights[1] - heights[0];
    if (Math.abs(difference) < 0.00015 * k || pass === 4) break;
    const across = input.feet[1].clone().sub(input.feet[0]).multiplyScalar(size).applyQuaternion(rotation);
    const length = across.length();
    const turnAxis = across.clone().cross(up);
    if (length < 1e-9 || turnAxis.lengthSq() < 1e-18) break;
    rotation.premultiply(new Quaternion().setFromAxisAngle(turnAxis.normalize(), Math.atan2(difference, length)));
    const tilt = base.angleTo(rotation);
    if (tilt > MAX_TILT) rotation.copy(base).slerp(rotation, MAX_TILT / tilt);
  }
  if (!heights) return null;
  const position = start.clone().addScaledVector(up, Math.max(heights[0], heights[1]) + 0.001 * k);
  return { position, rotation, error: Math.abs(heights[0] - heights[1]) + 0.001 * k };
}

/** The pet's world pose for this frame. */
export function shoulderSeat(input: SeatInput): Seat {
  const k = Math.abs(new Vector3().setFromMatrixScale(input.clavicle.matrixWorld).x);
  const size = k * input.groupScale;
  const spine = input.spine.matrixWorld;
  const N = axis(spine, 2);
  const D = axis(spine, 0);
  const F = N.clone().cross(D).normalize();
  const U = axis(input.agent.matrixWorld, 1);
  const blend = Math.min(1, Math.max(0, (D.dot(U) - 0.35) / 0.5));
  const V = D.clone().lerp(U, 0.8 * blend).normalize();
  const X = V.clone().cross(F).normalize();
  const Z = X.clone().cross(V);
  const base = new Quaternion().setFromRotationMatrix(new Matrix4().makeBasis(X, V, Z)).multiply(new Quaternion().setFromAxisAngle(new Vector3(0, 1, 0), 0.25));
  const C = new Vector3().setFromMatrixPosition(input.upperArm.matrixWorld).addScaledVector(N, 0.002 * k).addScaledVector(F, input.forward * k);

  input.surface.update();
  const solved: { position: Vector3; rotation: Quaternion; weight: number }[] = [];
  for (const [alongN, alongF] of CANDIDATES) {
    const start = C.clone().addScaledVector(N, alongN * k).addScaledVector(F, alongF * k);
    const result = solveCandidate(input, start, base, k, size, U);
    if (!result) continue;
    const weight = Math.exp(-(result.error + 0.04 * k * Math.hypot(alongN, alongF)) / (0.005 * k));
    solved.push({ ...result, weight });
  }
  const total = solved.reduce((sum, entry) => sum + entry.weight, 0);
  if (solved.length === 0 || !(total > 0)) {
    const lift = input.surface.height(C, U, 0.28 * k) ?? 0.036 * k;
    return { position: C.clone().addScaledVector(U, lift), rotation: base, scale: size };
  }
  const position = new Vector3();
  const sum = { x: 0, y: 0, z: 0, w: 0 };
  for (const entry of solved) {
    position.addScaledVector(entry.position, entry.weight / total);
    const sign = entry.rotation.dot(base) < 0 ? -1 : 1;
    sum.x += sign * entry.rotation.x * entry.weight;
    sum.y += sign * entry.rotation.y * entry.weight;
    sum.z += sign * entry.rotation.z * entry.weight;
    sum.w += sign * entry.rotation.w * entry.weight;
  }
  const rotation = new Quaternion(sum.x, sum.y, sum.z, sum.w).normalize();
  // The averaged pose is raised once more onto its feet.
  const heights = feetHeights(input, position, rotation, size, U, 0.28 * k);
  if (heights) position.addScaledVector(U, Math.max(heights[0], heights[1]) + 0.001 * k);
  return { position, rotation, scale: size };
}
