// A charm swinging from its ring: a rigid pendulum driven by gravity and the mount's motion,
// pushed out of the surface it hangs from and of any other collider.
import { Matrix4, Quaternion, Vector3, type Object3D } from "three";
import type { Sphere } from "./charmShape";
import { nearbyTriangles, type NearbyTriangles, type TriangleCollider } from "./triangleCollider";

const DOWN = new Vector3(0, -1, 0);
const UP = new Vector3(0, 1, 0);

export interface SwingOptions {
  /** The surface the charm hangs from. */
  collider?: TriangleCollider | null;
  /** Other colliders (hands and arms). */
  colliders?: TriangleCollider[];
  shape: Sphere[];
  /** The mount's surface normal in the parent's frame. */
  surfaceNormal?: Vector3 | null;
  length?: number;
}

export interface SwingDiagnostics {
  contacts: number;
  substeps: number;
  maximumCorrection: number;
}

interface Pose {
  position: Vector3;
  rotation: Quaternion;
  scale: Vector3;
}

const poseOf = (node: Object3D): Pose => {
  node.updateWorldMatrix(true, false);
  const pose = { position: new Vector3(), rotation: new Quaternion(), scale: new Vector3() };
  node.matrixWorld.decompose(pose.position, pose.rotation, pose.scale);
  return pose;
};

const matrixOf = (pose: Pose) => new Matrix4().compose(pose.position, pose.rotation, pose.scale);

function lerpPose(a: Pose, b: Pose, t: number): Pose {
  return { position: a.position.clone().lerp(b.position, t), rotation: a.rotation.clone().slerp(b.rotation, t), scale: a.scale.clone().lerp(b.scale, t) };
}

// Scratch values of the contact loop, which runs many times per frame for a charm at rest.
const turnAxis = new Vector3();
const turn = new Quaternion();
const lever = new Vector3();
const pushNormal = new Vector3();
const leverTurn = new Vector3();
const correction = new Vector3();
const before = new Vector3();
const Z = new Vector3(0, 0, 1);
const X = new Vector3(1, 0, 0);

const turnBy = (orientation: Quaternion, rotationVector: Vector3) => {
  const angle = rotationVector.length();
  if (angle < 1e-12) return;
  orientation.premultiply(turn.setFromAxisAngle(turnAxis.copy(rotationVector).divideScalar(angle), angle)).normalize();
};

export class CharmSwing {
  readonly diagnostics: SwingDiagnostics = { contacts: 0, substeps: 0, maximumCorrection: 0 };
  private readonly restDirection: Vector3;
  private readonly restHorizontal: Vector3;
  private readonly length: number;
  private readonly creationScale: Vector3;
  private readonly colliders: {
    collider: TriangleCollider;
    own: boolean;
    previous: Pose | null;
    centres: Map<number, Vector3>;
    /** Per sphere of the shape. */
    nearby: NearbyTriangles[];
  }[];
  private factor = 1;
  private started = false;
  private orientation = new Quaternion();
  private angular = new Vector3();
  private pivot = new Vector3();
  private velocity = new Vector3();
  private sigma = 1;
  private parentRotation = new Quaternion();

  constructor(
    private readonly node: Object3D,
    private readonly options: SwingOptions,
  ) {
    const weighted = new Vector3();
    for (const sphere of options.shape) weighted.addScaledVector(sphere.center, sphere.radius ** 3);
    this.restDirection = weighted.lengthSq() > 0 ? weighted.normalize() : DOWN.clone();
    const horizontal = new Vector3(this.restDirection.x, 0, this.restDirection.z);
    this.restHorizontal = horizontal.lengthSq() > 1e-12 ? horizontal.normalize() : new Vector3(1, 0, 0);
    const mean = options.shape.length > 0 ? options.shape.reduce((sum, sphere) => sum + sphere.center.length(), 0) / options.shape.length : 0;
    this.length = Math.max(0.003, options.length ?? (mean > 0 ? mean : 0.065));
    this.creationScale = node.scale.clone();
    this.colliders = [
      ...(options.collider ? [{ collider: options.collider, own: true, previous: null, centres: new Map(), nearby: options.shape.map(nearbyTriangles) }] : []),
      ...(options.colliders ?? []).map((collider) => ({ collider, own: false, previous: null, centres: new Map(), nearby: options.shape.map(nearbyTriangles) })),
    ];
  }

  reset(): void {
    this.started = false;
  }

  /** Scales the charm by a factor of its creation size; a change restarts the swing. */
  resize(factor: number): boolean {
    if (!(factor > 0) || factor === this.factor) return false;
    this.factor = factor;
    this.node.scale.copy(this.creationScale).multiplyScalar(factor);
    this.started = false;
    return true;
  }

  update(seconds: number): boolean {
    const parent = this.node.parent;
    if (!parent || !(seconds >= 0) || !Number.isFinite(seconds)) return false;
    const parentPose = poseOf(parent);
    const pivot = this.node.position.clone().applyMatrix4(parent.matrixWorld);
    const R = parentPose.rotation;
    this.parentRotation.copy(R);
    const sigma = Math.max(1e-8, Math.abs(parentPose.scale.x));
    const s = sigma * this.factor;
    const restart =
      !this.started || pivot.distanceTo(this.pivot) > 0.5 * sigma || Math.abs(sigma - this.sigma) > 0.2 * this.sigma || seconds > 0.2;
    const posesNow = this.colliders.map((entry) => poseOf(entry.collider.space));
    if (restart) {
      this.hangStraight(R);
      this.angular.set(0, 0, 0);
      this.velocity.set(0, 0, 0);
      this.pivot.copy(pivot);
      this.colliders.forEach((entry, index) => {
        entry.previous = posesNow[index];
        entry.centres.clear();
      });
    }
    const before = this.node.quaternion.clone();
    const h = restart ? 0 : Math.min(seconds, 0.1);
    const acceleration = new Vector3();
    let velocity = new Vector3();
    if (h > 0) {
      velocity = pivot.clone().sub(this.pivot).divideScalar(h);
      acceleration.copy(velocity).sub(this.velocity).clampLength(0, 1.2 * sigma).divideScalar(-h);
    }
    acceleration.y -= 9.81 * sigma;
    let turn = 0;
    this.colliders.forEach((entry, index) => {
      if (entry.previous) turn = Math.max(turn, entry.previous.rotation.angleTo(posesNow[index].rotation));
    });
    const substeps = Math.max(1, Math.ceil(120 * h), Math.ceil(turn / 0.055));
    const step = h / substeps;
    const previousPivot = this.pivot.clone();
    const previousPoses = this.colliders.map((entry, index) => entry.previous ?? posesNow[index]);
    this.diagnostics.contacts = 0;
    this.diagnostics.maximumCorrection = 0;
    this.diagnostics.substeps = substeps;
    for (let j = 0; j < substeps; j += 1) {
      const t = (j + 1) / substeps;
      const at = previousPivot.clone().lerp(pivot, t);
      if (step > 0) {
        const lever = DOWN.clone().applyQuaternion(this.orientation);
        this.angular.addScaledVector(lever.cross(acceleration), step / (this.length * s));
        this.angular.multiplyScalar(Math.exp(-3.2 * step));
        turnBy(this.orientation, this.angular.clone().multiplyScalar(step));
      }
      const poses = previousPoses.map((pose, index) => lerpPose(pose, posesNow[index], t));
      this.collide(at, poses, s, sigma, restart, step);
    }
    this.pivot.copy(pivot);
    this.velocity.copy(velocity);
    this.sigma = sigma;
    this.started = true;
    this.colliders.forEach((entry, index) => (entry.previous = posesNow[index]));
    this.node.quaternion.copy(R.clone().invert().multiply(this.orientation));
    return before.angleTo(this.node.quaternion) > 1e-4 || this.angular.lengthSq() > 1e-5;
  }

  /** Straight down under the parent, its rest offset turned away from the surface. */
  private hangStraight(R: Quaternion): void {
    const hanging = DOWN.clone().applyQuaternion(R);
    this.orientation.setFromUnitVectors(hanging, DOWN).multiply(R);
    const normal = this.options.surfaceNormal;
    if (!normal) return;
    const away = normal.clone().applyQuaternion(R).setY(0);
    const rest = this.restHorizontal.clone().applyQuaternion(this.orientation).setY(0);
    if (away.lengthSq() < 1e-12 || rest.lengthSq() < 1e-12) return;
    away.normalize();
    rest.normalize();
    const angle = Math.atan2(rest.clone().cross(away).dot(UP), rest.dot(away));
    this.orientation.premultiply(new Quaternion().setFromAxisAngle(UP, angle));
  }

  private collide(pivot: Vector3, poses: Pose[], s: number, sigma: number, restart: boolean, step: number): void {
    if (this.colliders.length === 0) return;
    const normal = this.options.surfaceNormal;
    const hasOwn = this.colliders.some((entry) => entry.own);
    if (restart && normal && hasOwn) {
      // First settle with the charm pointing out of the surface, then swing back from there.
      const kept = this.orientation.clone();
      const out = normal.clone().applyQuaternion(this.parentRotation).normalize();
      const pointing = this.restDirection.clone().applyQuaternion(this.orientation);
      this.orientation.premultiply(new Quaternion().setFromUnitVectors(pointing, out));
      this.resolve(pivot, poses, s, false, 0);
      this.orientation.copy(kept);
      this.resolve(pivot, poses, s, true, 0);
      return;
    }
    if (restart && this.factor > 1) {
      for (let grow = 1; grow < this.factor; grow += 0.25) this.resolve(pivot, poses, sigma * grow, grow > 1, 0);
      this.resolve(pivot, poses, s, true, 0);
      return;
    }
    this.resolve(pivot, poses, s, !restart && step > 0, step);
  }

  private resolve(pivot: Vector3, poses: Pose[], k: number, sweep: boolean, step: number): void {
    const skin = 0.00012 * k;
    // The colliders hold still while the passes run: their frames are worked out once.
    const frames = this.colliders.map((entry, index) => {
      const matrix = matrixOf(poses[index]);
      return {
        inverse: matrix.clone().invert(),
        scale: Math.max(1e-12, Math.abs(poses[index].scale.x)),
        previous: !entry.own && step > 0 && entry.previous ? matrixOf(entry.previous) : null,
      };
    });
    const centre = new Vector3();
    const local = new Vector3();
    for (let pass = 0; pass < 10; pass += 1) {
      let touched = false;
      this.colliders.forEach((entry, index) => {
        const { inverse, scale, previous: previousMatrix } = frames[index];
        this.options.shape.forEach((sphere, sphereIndex) => {
          centre.copy(sphere.center).multiplyScalar(k).applyQuaternion(this.orientation).add(pivot);
          local.copy(centre).applyMatrix4(inverse);
          const radius = (k * sphere.radius + skin) / scale;
          const previous = sweep ? entry.centres.get(sphereIndex) : undefined;
          const hit = entry.collider.contact(local, radius, previous, entry.nearby[sphereIndex]);
          const stored = entry.centres.get(sphereIndex);
          if (stored) stored.copy(local);
          else entry.centres.set(sphereIndex, local.clone());
          if (!hit) return;
          const depth = hit.depth * scale;
          if (depth < 1e-6 * k) return;
          touched = true;
          this.diagnostics.contacts += 1;
          lever.copy(centre).sub(pivot);
          const w = pushNormal.copy(hit.normal).applyQuaternion(poses[index].rotation).normalize();
          const W = leverTurn.copy(lever).cross(w);
          const W2 = W.lengthSq();
          if (W2 > 1e-8 * k * k) correction.copy(W).multiplyScalar(Math.min(0.3 / Math.sqrt(W2), depth / W2));
          else {
            correction.copy(lever).cross(Z);
            if (correction.lengthSq() < 1e-12) correction.copy(lever).cross(X);
            correction.normalize().multiplyScalar(Math.min(0.25, Math.sqrt((2 * depth) / (k * this.length))));
          }
          this.diagnostics.maximumCorrection = Math.max(this.diagnostics.maximumCorrection, correction.length());
          turnBy(this.orientation, correction);
          let surfaceSpeed = 0;
          if (previousMatrix) {
            before.copy(local).applyMatrix4(previousMatrix);
            surfaceSpeed = centre.clone().sub(before).dot(w) / step / Math.max(lever.length(), 1e-6);
          }
          if (W2 > 0) {
            const axis = W.normalize();
            const along = this.angular.dot(axis);
            if (along - surfaceSpeed < 0) this.angular.addScaledVector(axis, -along);
          }
          this.angular.clampLength(0, 55).multiplyScalar(0.94);
        });
      });
      if (!touched) break;
    }
  }
}
