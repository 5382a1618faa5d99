import { PerspectiveCamera, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { createOrbitRig, placeOrbit, turnOrbit, type OrbitRig } from "../../../src/viewer/orbit/orbitRig";

/** Just enough of a canvas for the controls to listen on and measure a pan by. */
function fakeCanvas(): HTMLElement {
  const listener = { addEventListener() {}, removeEventListener() {} };
  return { ...listener, clientWidth: 640, clientHeight: 480, style: {}, ownerDocument: listener, getRootNode: () => listener } as unknown as HTMLElement;
}

function dampedRig(): OrbitRig {
  const rig = createOrbitRig(new PerspectiveCamera(42, 640 / 480), fakeCanvas(), { enableDamping: true, dampingFactor: 0.05 });
  placeOrbit(rig, new Vector3(0, 1, 0), new Vector3(4, 2.5, 5));
  return rig;
}

/** Frames pass: where the damped controls leave camera and target. */
function settle(rig: OrbitRig) {
  for (let frame = 0; frame < 400; frame += 1) rig.controls.update();
  return { position: rig.controls.object.position.toArray(), target: rig.controls.target.toArray() };
}

// What a drag leaves in the controls after the release: the rest of its turn or pan.
const motions: [string, (rig: OrbitRig) => void][] = [
  ["a turn", (rig) => (rig.controls.rotateLeft(1.2), rig.controls.rotateUp(0.4))],
  ["a pan", (rig) => rig.controls.pan(300, 40)],
  ["a turn and a dolly", (rig) => (rig.controls.rotateLeft(1.2), rig.controls.dollyOut(1.4))],
];

describe("orbit placement", () => {
  it.each(motions)("keeps a placed camera where it was put after %s", (_name, motion) => {
    const rig = dampedRig();
    motion(rig);
    placeOrbit(rig, new Vector3(1, 0.5, -1), new Vector3(-3, 2, 2));
    const { position, target } = settle(rig);
    [-3, 2, 2].forEach((value, axis) => expect(position[axis]).toBeCloseTo(value, 6));
    [1, 0.5, -1].forEach((value, axis) => expect(target[axis]).toBeCloseTo(value, 6));
  });

  it.each(motions)("takes a keyboard step from where the camera is, dropping %s", (_name, motion) => {
    const rig = dampedRig();
    motion(rig);
    const before = { position: rig.controls.object.position.toArray(), target: rig.controls.target.toArray() };
    turnOrbit(rig, () => {});
    const after = settle(rig);
    before.position.forEach((value, axis) => expect(after.position[axis]).toBeCloseTo(value, 6));
    before.target.forEach((value, axis) => expect(after.target[axis]).toBeCloseTo(value, 6));
  });
});
