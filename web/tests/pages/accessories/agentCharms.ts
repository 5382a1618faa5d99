// Charms on an agent's weapon, bumping into its hands and arms: a small skinned figure whose right
// hand holds a weapon with five charms (one liquid) hanging near the grip and the supporting left
// hand. Used by the charm benchmark; built only with the accessories test page.
import { type Object3D, Bone, BoxGeometry, BufferGeometry, DataTexture, Float32BufferAttribute, Group, Mesh, MeshStandardMaterial, Skeleton, SkinnedMesh, Uint16BufferAttribute, Vector3 } from "three";
import { mergeGeometries } from "three/examples/jsm/utils/BufferGeometryUtils.js";
import { assembleAccessories } from "../../../src/viewer/accessories/assembly";
import { normalizeAccessoryRecord } from "../../../src/model/accessories/record";
import { prepareCharmLiquid, updateCharmLiquid } from "../../../src/viewer/charms/charmLiquid";
import { handColliders } from "../../../src/viewer/charms/handColliders";
import type { ServerContext } from "../../../src/shared/modelCommands";

const LOCAL: ServerContext = { server: null, clientOnly: false };

interface Limb {
  name: string;
  parent: string | null;
  /** Rest position in the figure's frame. */
  at: [number, number, number];
  /** The limb's box around its bone, in the figure's frame: centre and size. */
  box?: { centre: [number, number, number]; size: [number, number, number] };
}

// The right hand at (0, 1, 0) holds the weapon along +X; the left hand supports it from below.
const LIMBS: Limb[] = [
  { name: "pelvis", parent: null, at: [-0.3, 0.6, 0] },
  { name: "arm_upper_R", parent: "pelvis", at: [-0.45, 1.25, 0], box: { centre: [-0.4, 1.15, 0], size: [0.09, 0.24, 0.09] } },
  { name: "arm_lower_R", parent: "arm_upper_R", at: [-0.3, 1.04, 0], box: { centre: [-0.16, 1.02, 0], size: [0.26, 0.07, 0.07] } },
  { name: "hand_R", parent: "arm_lower_R", at: [0, 1, 0], box: { centre: [0.01, 0.95, 0], size: [0.08, 0.17, 0.06] } },
  { name: "arm_upper_L", parent: "pelvis", at: [-0.1, 1.25, 0.2], box: { centre: [0, 1.15, 0.16], size: [0.09, 0.22, 0.09] } },
  { name: "arm_lower_L", parent: "arm_upper_L", at: [0.1, 1.02, 0.14], box: { centre: [0.2, 0.95, 0.08], size: [0.24, 0.07, 0.07] } },
  { name: "hand_L", parent: "arm_lower_L", at: [0.3, 0.9, 0.02], box: { centre: [0.3, 0.89, 0.01], size: [0.08, 0.06, 0.1] } },
];

/** A skinned figure whose hands and arms are boxes of a few hundred vertices, each bound to its bone. */
function figure(): { root: Group; bones: Map<string, Bone>; weapon: Group } {
  const root = new Group();
  root.name = "agent";
  const bones = new Map<string, Bone>();
  for (const limb of LIMBS) {
    const bone = new Bone();
    bone.name = limb.name;
    const parent = limb.parent ? bones.get(limb.parent)! : root;
    parent.updateMatrixWorld(true);
    bone.position.copy(parent.worldToLocal(new Vector3(...limb.at)));
    parent.add(bone);
    bones.set(limb.name, bone);
  }
  root.updateMatrixWorld(true);
  const list = [...bones.values()];
  const parts: BufferGeometry[] = [];
  LIMBS.forEach((limb, index) => {
    if (!limb.box) return;
    const part = new BoxGeometry(...limb.box.size, 6, 6, 6).translate(...limb.box.centre);
    const count = part.getAttribute("position").count;
    part.setAttribute("skinIndex", new Uint16BufferAttribute(new Uint16Array(count * 4).map((_, i) => (i % 4 === 0 ? index : 0)), 4));
    part.setAttribute("skinWeight", new Float32BufferAttribute(new Float32Array(count * 4).map((_, i) => (i % 4 === 0 ? 1 : 0)), 4));
    parts.push(part);
  });
  const body = new SkinnedMesh(mergeGeometries(parts), new MeshStandardMaterial({ name: "agent body" }));
  body.name = "arms";
  root.add(body);
  body.bind(new Skeleton(list));

  const weapon = new Group();
  weapon.name = "VelmoraWeapon";
  const gun = new Mesh(new BoxGeometry(0.8, 0.16, 0.06), new MeshStandardMaterial({ name: "weapon body" }));
  gun.name = "body";
  gun.position.set(0.3, 0, 0);
  weapon.add(gun);
  bones.get("hand_R")!.add(weapon);
  root.updateMatrixWorld(true);
  return { root, bones, weapon };
}

// Mount points on the weapon's underside around the grip and the supporting hand (weapon frame).
const MOUNTS = [-0.07, 0.04, 0.12, 0.22, 0.36].map((x) => ({ point: [x, -0.08, 0], normal: [0, -1, 0] }));

/** Makes the first charm's body liquid, with a full mask, as the charm benchmarks measure it. */
export function liquidFirstCharm(charmModels: Object3D[]): void {
  const liquidCharm = charmModels[0];
  liquidCharm.traverse((node) => {
    const mesh = node as Mesh;
    if (mesh.isMesh) (mesh.material as MeshStandardMaterial).userData = { vmat: { ShaderName: "csgo_simple_liquid.vfx" } };
  });
  const mask = new DataTexture(new Uint8Array([255, 255, 255, 255]), 1, 1);
  prepareCharmLiquid(liquidCharm, () => mask);
}

/**
 * Median script time (over batches of frames) of one frame's update of five swinging charms (one liquid) on the weapon of a
 * moving agent, with the agent's hand colliders or without them (the charms then bump only into the
 * weapon), the first batch's time (the charms settle against the hands), the mean count of contacts
 * per frame and the number of hand colliders.
 */
export async function benchAgentCharmFrames(frames: number, withHands: boolean): Promise<{ medianMs: number; maximumMs: number; firstBatchMs: number; contacts: number; colliders: number }> {
  const { root, bones, weapon } = figure();
  const charms = MOUNTS.map((placement, slot) => ({ id: `keychain-${slot + 1}`, placement }));
  const assembly = await assembleAccessories(weapon, normalizeAccessoryRecord({ charms }), LOCAL, new Map(), "weapon", undefined, withHands ? root : undefined);
  liquidFirstCharm(assembly.charmModels);
  for (const swing of assembly.swings) swing.update(0);
  const [upperRight, upperLeft, lowerLeft] = ["arm_upper_R", "arm_upper_L", "arm_lower_L"].map((name) => bones.get(name)!);
  // The page's clock ticks in 0.1 ms steps: frames are timed in batches and each batch's mean counts.
  const batch = 20;
  const times: number[] = [];
  let contacts = 0;
  let batchMs = 0;
  for (let frame = 0; frame < frames; frame += 1) {
    // An idle sway: both arms turn, the supporting hand slides along the weapon.
    root.position.x = 0.02 * Math.sin(frame / 9);
    upperRight.rotation.z = 0.12 * Math.sin(frame / 23);
    upperLeft.rotation.z = 0.1 * Math.sin(frame / 17);
    lowerLeft.rotation.y = 0.15 * Math.sin(frame / 11);
    root.updateMatrixWorld(true);
    const started = performance.now();
    for (const swing of assembly.swings) swing.update(1 / 60);
    for (const model of assembly.charmModels) updateCharmLiquid(model, frame / 60, 1 / 60);
    batchMs += performance.now() - started;
    for (const swing of assembly.swings) contacts += swing.diagnostics.contacts;
    if ((frame + 1) % batch === 0) {
      times.push(batchMs / batch);
      batchMs = 0;
    }
  }
  const colliders = withHands ? handColliders(root).length : 0;
  assembly.release();
  const firstBatchMs = times[0];
  times.sort((a, b) => a - b);
  return { medianMs: times[Math.floor(times.length / 2)], maximumMs: times[times.length - 1], firstBatchMs, contacts: contacts / frames, colliders };
}

(window as unknown as Record<string, unknown>).__agentCharmBench = { benchAgentCharmFrames };
