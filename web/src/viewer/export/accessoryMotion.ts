// The live parts of an assembled accessory group as the motion bake drives them: the charm swings
// (with their liquids) and the attachments that follow an animated surface.
import type { Object3D } from "three";
import { updateCharmLiquid } from "../charms/charmLiquid";
import type { CharmSwing } from "../charms/charmSwing";
import type { MotionGroup } from "./motionBake";

/** What the bake reads of an assembly; `anchors` and `sync` exist once placements follow the surface. */
export interface AssembledMotion {
  group: Object3D;
  swings: readonly CharmSwing[];
  charmModels: readonly Object3D[];
  anchors?: readonly Object3D[];
  sync?: () => void;
}

const ATTACHMENT = "Surface attachment";

/** The swinging node of each charm mount: the mount's child that is not the eyelet. */
function swingNodes(group: Object3D): Object3D[] {
  const nodes: Object3D[] = [];
  group.traverse((node) => {
    if (node.userData.charmSlot === undefined) return;
    const swing = node.children.find((child) => child.name !== "Charm eyelet");
    if (swing) nodes.push(swing);
  });
  return nodes;
}

function attachmentNodes(group: Object3D): Object3D[] {
  const nodes: Object3D[] = [];
  group.traverse((node) => {
    if (node.name === ATTACHMENT) nodes.push(node);
  });
  return nodes;
}

export function motionGroupOf(assembly: AssembledMotion): MotionGroup {
  let clock = 0;
  const updateSteps = (delta: number) => [
    () => {
      assembly.sync?.();
      clock += delta;
    },
    ...assembly.swings.map((swing) => () => void swing.update(delta)),
    () => {
      for (const model of assembly.charmModels) updateCharmLiquid(model, clock, delta);
    },
  ];
  return {
    charms: swingNodes(assembly.group).map((swing) => ({ swing })),
    anchors: assembly.anchors ? [...assembly.anchors] : attachmentNodes(assembly.group),
    sync: () => assembly.sync?.(),
    resetDynamics: () => {
      clock = 0;
      for (const swing of assembly.swings) swing.reset();
    },
    updateSteps,
  };
}
