// The one road by which an orbit view's camera is placed. Orbit controls carry motion from one
// frame to the next: the damped turn and pan a drag leaves behind. A placement that set the camera
// over that motion would be carried away from where it was put, so every placement ends it first.
// Views make their controls here and move the camera only through these functions.
import { Spherical, Vector3, type PerspectiveCamera, type Vector3Like } from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";

/** Orbit controls with the count of placements made and the last one a drawn frame showed. */
export interface OrbitRig {
  controls: OrbitControls;
  placed: number;
  shown: number;
}

export type OrbitSettings = Partial<Pick<OrbitControls, "enableDamping" | "dampingFactor" | "minDistance" | "maxDistance" | "mouseButtons">>;

const UP = new Vector3(0, 1, 0);

/** Orbit controls on `camera` over `element`, panning in the screen's plane. */
export function createOrbitRig(camera: PerspectiveCamera, element: HTMLElement, settings: OrbitSettings = {}): OrbitRig {
  const controls = new OrbitControls(camera, element);
  controls.screenSpacePanning = true;
  Object.assign(controls, settings);
  return { controls, placed: 0, shown: 0 };
}

/**
 * Ends the motion still to come in the controls. Without damping one update applies all of it and
 * clears it; the caller then puts camera and target over where it went.
 */
function stopMotion(controls: OrbitControls): void {
  const damping = controls.enableDamping;
  controls.enableDamping = false;
  controls.update();
  controls.enableDamping = damping;
}

function put(controls: OrbitControls, target: Vector3Like, position: Vector3Like): void {
  stopMotion(controls);
  const camera = controls.object;
  controls.target.copy(target);
  camera.position.copy(position);
  camera.up.copy(UP);
  camera.lookAt(controls.target);
  controls.update();
}

/** Puts the camera at `position` looking at `target`, with nothing left of earlier motion to move it on. */
export function placeOrbit(rig: OrbitRig, target: Vector3Like, position: Vector3Like): void {
  put(rig.controls, target, position);
  rig.placed += 1;
}

/** A step of keyboard orbit from where the camera is now: `turn` changes its offset from the target; earlier motion is dropped. */
export function turnOrbit(rig: OrbitRig, turn: (offset: Spherical) => void): void {
  const { controls } = rig;
  const target = controls.target.clone();
  const offset = new Spherical().setFromVector3(new Vector3().subVectors(controls.object.position, target));
  turn(offset);
  put(controls, target, new Vector3().setFromSpherical(offset).add(target));
}

/** Moves target and camera together by `step` (a followed figure walked); the motion in the controls goes on. */
export function followOrbit(rig: OrbitRig, step: Vector3Like): void {
  rig.controls.target.add(step);
  rig.controls.object.position.add(step);
}

/** In a frame that draws the camera: the viewport's `data-camera-placement` names the last placement shown (page tests wait on it). */
export function showPlacement(rig: OrbitRig, node: HTMLElement | null): void {
  if (!node || rig.shown === rig.placed) return;
  rig.shown = rig.placed;
  node.dataset.cameraPlacement = String(rig.placed);
}
