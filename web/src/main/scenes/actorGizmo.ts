// The transform gizmo drives an anchor at the actor's feet, not the actor itself: turning and
// scaling then pivot where the agent stands, and magnetic moves keep the soles on the floor.
import { Euler, Object3D, Vector3 } from "three";
import type { Vector3 as Triple } from "../../model/scenes/sceneDocument";

/** How far the soles are below the ankle nodes, in model units. */
export const SOLE_DEPTH = 0.035;
const ANKLE = /(?:^|_)ankle_[LR]$/;
const POSITION_LIMIT = 100;
const SCALE_LIMITS = [0.01, 20] as const;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

// An actor's ankle nodes, found once per model: the frame loop asks for them every frame.
const ankleCache = new WeakMap<Object3D, Object3D[]>();
function ankles(root: Object3D): Object3D[] {
  let found = ankleCache.get(root);
  if (!found) {
    const nodes: Object3D[] = [];
    root.traverse((node) => {
      if (ANKLE.test(node.name)) nodes.push(node);
    });
    found = nodes;
    ankleCache.set(root, found);
  }
  return found;
}

/** The mean world position of the ankle nodes and the lowest of their heights; null without feet. */
export function actorFeet(root: Object3D): { center: Vector3; lowest: number } | null {
  const nodes = ankles(root);
  if (nodes.length === 0) return null;
  const center = new Vector3();
  const point = new Vector3();
  let lowest = Infinity;
  for (const node of nodes) {
    node.getWorldPosition(point);
    center.add(point);
    lowest = Math.min(lowest, point.y);
  }
  return { center: center.divideScalar(nodes.length), lowest };
}

/** Where the gizmo sits: under the feet at sole height, else at the actor's origin. */
export function footAnchor(root: Object3D): Vector3 {
  root.updateMatrixWorld(true);
  const feet = actorFeet(root);
  if (!feet) return root.getWorldPosition(new Vector3());
  return new Vector3(feet.center.x, feet.lowest - SOLE_DEPTH * root.scale.y, feet.center.z);
}

/** Puts the anchor at the feet with the actor's rotation and scale. */
export function syncAnchor(anchor: Object3D, root: Object3D): void {
  anchor.position.copy(footAnchor(root));
  anchor.quaternion.copy(root.quaternion);
  anchor.scale.copy(root.scale);
  anchor.updateMatrixWorld(true);
}

/** The anchor's position in the actor's own frame, remembered when a drag starts. */
export function anchorOffset(anchor: Object3D, root: Object3D): Vector3 {
  return anchor.position.clone().sub(root.position).applyQuaternion(root.quaternion.clone().invert()).divide(root.scale);
}

/** Moves the actor's root after the anchor; with `magnetic` the soles stay at height 0. */
export function followAnchor(anchor: Object3D, root: Object3D, offset: Vector3, magnetic: boolean): void {
  root.scale.set(...(anchor.scale.toArray().map((value) => clamp(value, ...SCALE_LIMITS)) as Triple));
  root.quaternion.copy(anchor.quaternion);
  const reach = offset.clone().multiply(root.scale).applyQuaternion(root.quaternion);
  root.position.copy(anchor.position).sub(reach);
  if (magnetic) {
    root.updateMatrixWorld(true);
    root.position.y -= footAnchor(root).y;
    anchor.position.y = 0;
  }
  root.position.set(...(root.position.toArray().map((value) => clamp(value, -POSITION_LIMIT, POSITION_LIMIT)) as Triple));
  root.updateMatrixWorld(true);
}

const wrapDegrees = (radians: number) => {
  const degrees = (radians * 180) / Math.PI;
  return degrees - 360 * Math.floor((degrees + 180) / 360);
};

/** The root's transform as the document stores it: metres, degrees in −180 … 180, scale. */
export function rootTransform(root: Object3D): { position: Triple; rotation: Triple; scale: Triple } {
  const euler = new Euler().setFromQuaternion(root.quaternion, "XYZ");
  // (x + π, π − y, z + π) is the same turn; an agent turned about Y reads better without X and Z.
  const turns = [
    [euler.x, euler.y, euler.z],
    [euler.x + Math.PI, Math.PI - euler.y, euler.z + Math.PI],
  ].map((angles) => angles.map(wrapDegrees) as Triple);
  const tilt = (angles: Triple) => Math.abs(angles[0]) + Math.abs(angles[2]);
  return {
    position: root.position.toArray() as Triple,
    rotation: tilt(turns[1]) < tilt(turns[0]) - 1e-9 ? turns[1] : turns[0],
    scale: root.scale.toArray() as Triple,
  };
}

/** The gizmo's snaps in its own units: metres, radians and scale steps; null where snapping is off. */
export function gizmoSnaps(snaps: Record<"translate" | "rotate" | "scale", number>, on: Record<"translate" | "rotate" | "scale", boolean>) {
  return {
    translate: on.translate ? snaps.translate : null,
    rotate: on.rotate ? (snaps.rotate * Math.PI) / 180 : null,
    scale: on.scale ? snaps.scale : null,
  };
}
