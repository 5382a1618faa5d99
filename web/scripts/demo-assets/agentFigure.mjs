// A tiny agent for the page tests: a body on the pelvis, two feet on "ankle_L"/"ankle_R" nodes,
// the spine and left shoulder a shoulder pet hangs from, and an "idle" clip that bobs the pelvis.
// The ankles sit 0.035 m above the soles, which rest on y = 0.
import { Document, NodeIO } from "@gltf-transform/core";
import { plainMesh } from "./models.mjs";

export const AGENT_FIGURE = {
  /** Height of the ankle nodes above the floor. */
  ankleHeight: 0.035,
  /** Half the distance between the feet along X. */
  footSpread: 0.1,
  idleDuration: 1,
};

/** An axis-aligned box around the node's origin with flat normals; each face spans the whole UV square. */
function box(half) {
  const positions = [];
  const normals = [];
  const uvs = [];
  const indices = [];
  for (let axis = 0; axis < 3; axis++) {
    for (const sign of [1, -1]) {
      const [u, v] = [(axis + 1) % 3, (axis + 2) % 3];
      const base = positions.length / 3;
      for (const [a, b] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
        const corner = [0, 0, 0];
        corner[axis] = sign * half[axis];
        corner[u] = a * half[u];
        corner[v] = b * half[v];
        positions.push(...corner);
        uvs.push((a + 1) / 2, (b + 1) / 2);
        const normal = [0, 0, 0];
        normal[axis] = sign;
        normals.push(...normal);
      }
      indices.push(...(sign > 0 ? [base, base + 1, base + 2, base, base + 2, base + 3] : [base, base + 2, base + 1, base, base + 3, base + 2]));
    }
  }
  return { positions, normals, uvs, indices };
}

function boxMesh(doc, buffer, name, half, material) {
  return plainMesh(doc, buffer, name, box(half), material);
}

/** With `gloves`, a "VelmoraGloves" part holds a glove box beside each hip, as a gloved loadout's rig does. */
export async function agentFigureGlb({ gloves = false } = {}) {
  const doc = new Document();
  doc.getRoot().getAsset().generator = "Velmora demo assets";
  const buffer = doc.createBuffer();
  const cloth = doc.createMaterial("agent_body").setBaseColorFactor([0.35, 0.38, 0.42, 1]).setRoughnessFactor(0.8).setMetallicFactor(0);
  const { ankleHeight, footSpread, idleDuration } = AGENT_FIGURE;

  const root = doc.createNode("agent");
  const pelvis = doc.createNode("pelvis").setTranslation([0, 0.95, 0]).setMesh(boxMesh(doc, buffer, "body", [0.2, 0.8, 0.12], cloth));
  root.addChild(pelvis);
  // As on a game agent: the clavicle under the upper spine, the upper arm under the clavicle.
  const spine = doc.createNode("spine_3").setTranslation([0, 0.55, 0]);
  const clavicle = doc.createNode("clavicle_L").setTranslation([0.06, 0.08, 0]);
  clavicle.addChild(doc.createNode("arm_upper_L").setTranslation([0.12, -0.02, 0]));
  spine.addChild(clavicle);
  pelvis.addChild(spine);
  for (const [side, x] of [["L", footSpread], ["R", -footSpread]]) {
    const foot = boxMesh(doc, buffer, `foot_${side}`, [0.05, ankleHeight, 0.1], cloth);
    root.addChild(doc.createNode(`ankle_${side}`).setTranslation([x, ankleHeight, 0]).setMesh(foot));
  }
  if (gloves) {
    const leather = doc.createMaterial("glove_leather_").setBaseColorFactor([0.3, 0.2, 0.5, 1]).setRoughnessFactor(0.7).setMetallicFactor(0);
    const part = doc.createNode("VelmoraGloves");
    for (const [side, x] of [["L", 0.26], ["R", -0.26]]) part.addChild(doc.createNode(`glove_${side}`).setTranslation([x, 0.9, 0]).setMesh(boxMesh(doc, buffer, `glove_${side}`, [0.05, 0.08, 0.05], leather)));
    root.addChild(part);
  }
  doc.createScene("Scene").addChild(root);

  const idle = doc.createAnimation("idle");
  const input = doc.createAccessor().setType("SCALAR").setArray(new Float32Array([0, idleDuration / 2, idleDuration])).setBuffer(buffer);
  const output = doc.createAccessor().setType("VEC3").setArray(new Float32Array([0, 0.95, 0, 0, 0.97, 0, 0, 0.95, 0])).setBuffer(buffer);
  const sampler = doc.createAnimationSampler().setInput(input).setOutput(output).setInterpolation("LINEAR");
  idle.addSampler(sampler).addChannel(doc.createAnimationChannel().setTargetNode(pelvis).setTargetPath("translation").setSampler(sampler));
  return new NodeIO().writeBinary(doc);
}

/**
 * A gloved loadout's rig as the agent build writes it: "VelmoraAgent" with a body skinned to its
 * skeleton, "VelmoraGloves" with one glove mesh skinned to both forearms (the left arm's joints
 * first, as a glove model lists them), a rifle in "VelmoraWeapon" under the right hand, and the
 * "idle" clip.
 */
export async function riggedLoadoutGlb() {
  const doc = new Document();
  doc.getRoot().getAsset().generator = "Velmora demo assets";
  const buffer = doc.createBuffer();
  const material = (name, color) => doc.createMaterial(name).setBaseColorFactor(color).setRoughnessFactor(0.7).setMetallicFactor(0);
  const accessor = (type, array) => doc.createAccessor().setType(type).setArray(array).setBuffer(buffer);
  const { ankleHeight, footSpread, idleDuration } = AGENT_FIGURE;

  // Joints with their rest positions in the rig's space (no turns, so a bind is a translation).
  const world = new Map();
  const joint = (name, parent, at) => {
    const node = doc.createNode(name).setTranslation(parent ? at.map((value, axis) => value - world.get(parent)[axis]) : at);
    world.set(node, at);
    parent?.addChild(node);
    return node;
  };
  const pelvis = joint("pelvis", null, [0, 0.95, 0]);
  const spine = joint("spine_3", pelvis, [0, 1.5, 0]);
  const arms = {};
  for (const [side, sign] of [["L", 1], ["R", -1]]) {
    const clavicle = joint(`clavicle_${side}`, spine, [0.06 * sign, 1.58, 0]);
    const upper = joint(`arm_upper_${side}`, clavicle, [0.18 * sign, 1.56, 0]);
    const lower = joint(`arm_lower_${side}`, upper, [0.46 * sign, 1.56, 0]);
    arms[side] = { lower, hand: joint(`hand_${side}`, lower, [0.71 * sign, 1.56, 0]) };
    joint(`ankle_${side}`, pelvis, [footSpread * sign, ankleHeight, 0]);
  }

  /** A skinned mesh of boxes, each box on one joint (with its weight 1). */
  const skinned = (name, color, boxes) => {
    const geometry = { positions: [], normals: [], uvs: [], indices: [] };
    const joints = [];
    const bones = [];
    for (const { on, half, at } of boxes) {
      const part = box(half);
      const base = geometry.positions.length / 3;
      geometry.positions.push(...part.positions.map((value, index) => value + at[index % 3]));
      geometry.normals.push(...part.normals);
      geometry.uvs.push(...part.uvs);
      geometry.indices.push(...part.indices.map((index) => index + base));
      if (!bones.includes(on)) bones.push(on);
      for (let vertex = 0; vertex < part.positions.length / 3; vertex++) joints.push(bones.indexOf(on), 0, 0, 0);
    }
    const mesh = plainMesh(doc, buffer, name, geometry, material(name, color));
    const weights = joints.map((_, index) => (index % 4 === 0 ? 1 : 0));
    mesh.listPrimitives()[0].setAttribute("JOINTS_0", accessor("VEC4", new Uint8Array(joints))).setAttribute("WEIGHTS_0", accessor("VEC4", new Float32Array(weights)));
    const skin = doc.createSkin().setInverseBindMatrices(accessor("MAT4", new Float32Array(bones.flatMap((bone) => {
      const [x, y, z] = world.get(bone);
      return [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -x, -y, -z, 1];
    }))));
    for (const bone of bones) skin.addJoint(bone);
    return doc.createNode(name).setMesh(mesh).setSkin(skin);
  };

  const agent = doc.createNode("VelmoraAgent").addChild(pelvis);
  agent.addChild(skinned("agent_body", [0.35, 0.38, 0.42, 1], [
    { on: pelvis, half: [0.2, 0.3, 0.12], at: [0, 1.1, 0] },
    { on: spine, half: [0.22, 0.1, 0.12], at: [0, 1.5, 0] },
  ]));
  const gloves = doc.createNode("VelmoraGloves");
  gloves.addChild(skinned("glove_sporty.worldmodel", [0.3, 0.2, 0.5, 1], [
    { on: arms.L.lower, half: [0.06, 0.04, 0.04], at: [0.62, 1.56, 0] },
    { on: arms.L.hand, half: [0.05, 0.03, 0.05], at: [0.76, 1.56, 0] },
    { on: arms.R.lower, half: [0.06, 0.04, 0.04], at: [-0.62, 1.56, 0] },
    { on: arms.R.hand, half: [0.05, 0.03, 0.05], at: [-0.76, 1.56, 0] },
  ]));
  const rifle = doc.createNode("weapon_rif_ak47").setMesh(boxMesh(doc, buffer, "weapon_rif_ak47", [0.35, 0.04, 0.02], material("rifle", [0.2, 0.2, 0.2, 1])));
  arms.R.hand.addChild(doc.createNode("VelmoraWeapon").addChild(rifle));
  doc.createScene("Scene").addChild(agent).addChild(gloves);

  const idle = doc.createAnimation("idle");
  const input = accessor("SCALAR", new Float32Array([0, idleDuration / 2, idleDuration]));
  const output = accessor("VEC3", new Float32Array([0, 0.95, 0, 0, 0.97, 0, 0, 0.95, 0]));
  const sampler = doc.createAnimationSampler().setInput(input).setOutput(output).setInterpolation("LINEAR");
  idle.addSampler(sampler).addChannel(doc.createAnimationChannel().setTargetNode(pelvis).setTargetPath("translation").setSampler(sampler));
  return new NodeIO().writeBinary(doc);
}
