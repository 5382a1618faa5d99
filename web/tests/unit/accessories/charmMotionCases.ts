// Charm motion over a table of situations (resting on a face, swaying, a hand passing through,
// a grown charm, a sharp turn), read back at fixed steps: a change to the contact code must leave
// these numbers exactly as they are.
import { BoxGeometry, Group, Mesh, Vector3 } from "three";
import { charmShape } from "../../../src/viewer/charms/charmShape";
import { CharmSwing } from "../../../src/viewer/charms/charmSwing";
import { buildTriangleCollider } from "../../../src/viewer/charms/triangleCollider";

export interface MotionCase {
  name: string;
  steps: number;
  /** Poses the weapon (and the hand) at a step. */
  pose: (step: number, weapon: Group, hand: Group) => void;
  hand?: boolean;
  factor?: number;
}

const STEP = 1 / 120;

export const MOTION_CASES: MotionCase[] = [
  { name: "resting on a tilted face", steps: 240, pose: (_step, weapon) => weapon.rotation.set(-0.9, 0, 0) },
  {
    name: "swaying",
    steps: 360,
    pose: (step, weapon) => {
      const time = step * STEP;
      weapon.position.set(0.05 * Math.sin(time * 3), 0.02 * Math.sin(time * 5), 0);
      weapon.rotation.set(-0.5, 0, 0.4 * Math.sin(time * 2));
    },
  },
  {
    name: "a hand passing through",
    steps: 240,
    hand: true,
    pose: (step, weapon, hand) => {
      weapon.rotation.set(-0.3, 0, 0);
      hand.position.set(-0.12 + step * 0.001, -0.05, 0.05);
    },
  },
  { name: "grown to twice its size", steps: 180, factor: 2, pose: (step, weapon) => weapon.rotation.set(-0.7, 0.002 * step, 0) },
  { name: "a sharp turn", steps: 120, pose: (step, weapon) => weapon.rotation.set(step < 60 ? -0.6 : 0.6, 0, step < 60 ? 0 : 0.5) },
];

/** The charm node's rotation every `every` steps, and the contacts resolved over the run. */
export function runMotionCase(motion: MotionCase, every: number): { rotations: number[][]; contacts: number } {
  const root = new Group();
  const weapon = new Group();
  root.add(weapon);
  const body = new Mesh(new BoxGeometry(0.8, 0.16, 0.06, 24, 6, 2));
  weapon.add(body);
  const hand = new Group();
  root.add(hand);
  hand.add(new Mesh(new BoxGeometry(0.04, 0.1, 0.04, 2, 4, 2)));
  const mount = new Group();
  mount.position.set(0.1, -0.06, 0.032);
  weapon.add(mount);
  const node = new Group();
  mount.add(node);
  const charm = new Mesh(new BoxGeometry(0.02, 0.04, 0.008, 2, 3, 1));
  charm.position.set(0, -0.022, 0.004);
  node.add(charm);
  motion.pose(0, weapon, hand);
  root.updateMatrixWorld(true);
  const surface = buildTriangleCollider([body], weapon);
  const hands = motion.hand ? [buildTriangleCollider(hand.children as Mesh[], hand)] : [];
  const swing = new CharmSwing(node, { collider: surface, colliders: hands, shape: charmShape(node), surfaceNormal: new Vector3(0, 0, 1) });
  if (motion.factor) swing.resize(motion.factor);
  swing.update(0);
  const rotations: number[][] = [];
  let contacts = 0;
  for (let step = 1; step <= motion.steps; step += 1) {
    motion.pose(step, weapon, hand);
    root.updateMatrixWorld(true);
    swing.update(STEP);
    contacts += swing.diagnostics.contacts;
    if (step % every === 0) rotations.push(node.quaternion.toArray());
  }
  return { rotations, contacts };
}
