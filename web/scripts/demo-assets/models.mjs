// Procedural demo models: a stiletto-like knife and a first-person scene holding it.
import { Document, NodeIO } from "@gltf-transform/core";
import { BLADE_END, flatImage } from "./images.mjs";

export const KNIFE_MATERIAL = "Doppler Black Pearl";

/**
 * A four-sided prism along +Y through `sections` [{y, w, t, v}] (half width along x, half
 * thickness along z, texture v). Faces carry flat normals; u runs once around the diamond.
 */
function prism(sections) {
  const corners = (s) => [
    [s.w, s.y, 0],
    [0, s.y, s.t],
    [-s.w, s.y, 0],
    [0, s.y, -s.t],
  ];
  const positions = [];
  const normals = [];
  const uvs = [];
  const indices = [];
  for (let i = 0; i + 1 < sections.length; i++) {
    const a = corners(sections[i]);
    const b = corners(sections[i + 1]);
    for (let face = 0; face < 4; face++) {
      const next = (face + 1) % 4;
      const quad = [a[face], a[next], b[next], b[face]];
      const e1 = quad[1].map((c, k) => c - quad[0][k]);
      const e2 = quad[3].map((c, k) => c - quad[0][k]);
      let n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]];
      const length = Math.hypot(...n) || 1;
      n = n.map((c) => -c / length);
      const base = positions.length / 3;
      const us = [face / 4, (face + 1) / 4, (face + 1) / 4, face / 4];
      const vs = [sections[i].v, sections[i].v, sections[i + 1].v, sections[i + 1].v];
      quad.forEach((p, k) => {
        positions.push(...p);
        normals.push(...n);
        uvs.push(us[k], vs[k]);
      });
      indices.push(base, base + 2, base + 1, base, base + 3, base + 2);
    }
  }
  return { positions, normals, uvs, indices };
}

// Handle from y = −0.11 to 0, guard, blade to the tip at 0.21; v grows from the tip (0) down to
// the butt (1), the blade ending at BLADE_END.
const KNIFE_SECTIONS = [
  { y: 0.21, w: 0.0008, t: 0.0004, v: 0 },
  { y: 0.17, w: 0.009, t: 0.0022, v: 0.16 },
  { y: 0.06, w: 0.011, t: 0.0026, v: 0.5 },
  { y: 0.004, w: 0.01, t: 0.0028, v: BLADE_END },
  { y: 0, w: 0.02, t: 0.008, v: 0.7 },
  { y: -0.012, w: 0.012, t: 0.008, v: 0.74 },
  { y: -0.1, w: 0.013, t: 0.009, v: 0.97 },
  { y: -0.11, w: 0.004, t: 0.003, v: 1 },
];

function addMesh(doc, buffer, name, geometry, material) {
  const accessor = (type, array, kind) => doc.createAccessor(`${name}-${kind}`).setType(type).setArray(array).setBuffer(buffer);
  const primitive = doc
    .createPrimitive()
    .setAttribute("POSITION", accessor("VEC3", new Float32Array(geometry.positions), "position"))
    .setAttribute("NORMAL", accessor("VEC3", new Float32Array(geometry.normals), "normal"))
    .setAttribute("TEXCOORD_0", accessor("VEC2", new Float32Array(geometry.uvs), "uv"))
    .setIndices(accessor("SCALAR", new Uint16Array(geometry.indices), "index"))
    .setMaterial(material);
  return doc.createMesh(name).addPrimitive(primitive);
}

function material(doc, name, rgb, metallic, roughness) {
  const texture = doc.createTexture(`${name} colour`).setImage(flatImage(8, rgb)).setMimeType("image/png").setURI(`${name.replace(/\W+/g, "-")}.png`);
  return doc.createMaterial(name).setBaseColorTexture(texture).setMetallicFactor(metallic).setRoughnessFactor(roughness);
}

/** A tube-like arm or glove: a prism along +Y. */
function limb(length, radius, v0 = 0, v1 = 1) {
  return prism([
    { y: 0, w: radius, t: radius, v: v0 },
    { y: length * 0.5, w: radius * 1.08, t: radius * 1.05, v: (v0 + v1) / 2 },
    { y: length, w: radius * 0.82, t: radius * 0.8, v: v1 },
  ]);
}

export function writeGlb(doc) {
  return new NodeIO().writeBinary(doc);
}

export async function stilettoGlb() {
  const doc = new Document();
  doc.getRoot().getAsset().generator = "Velmora demo assets";
  const buffer = doc.createBuffer();
  const knife = material(doc, KNIFE_MATERIAL, [0.8, 0.8, 0.8], 1, 0.3);
  const node = doc.createNode("stiletto").setMesh(addMesh(doc, buffer, "stiletto", prism(KNIFE_SECTIONS), knife));
  doc.createScene("Scene").addChild(node);
  return writeGlb(doc);
}

/** One indexed mesh with positions, normals and UVs, its accessors unnamed. */
export function plainMesh(doc, buffer, name, geometry, material) {
  const accessor = (type, array) => doc.createAccessor().setType(type).setArray(array).setBuffer(buffer);
  const primitive = doc
    .createPrimitive()
    .setAttribute("POSITION", accessor("VEC3", new Float32Array(geometry.positions)))
    .setAttribute("NORMAL", accessor("VEC3", new Float32Array(geometry.normals)))
    .setAttribute("TEXCOORD_0", accessor("VEC2", new Float32Array(geometry.uvs)))
    .setIndices(accessor("SCALAR", new Uint16Array(geometry.indices)))
    .setMaterial(material);
  return doc.createMesh(name).addPrimitive(primitive);
}

/** Keyframe track helper: `values` are flat quaternions or vectors per time. */
export function channel(doc, buffer, animation, node, path, times, values) {
  const input = doc.createAccessor().setType("SCALAR").setArray(new Float32Array(times)).setBuffer(buffer);
  const output = doc
    .createAccessor()
    .setType(path === "rotation" ? "VEC4" : "VEC3")
    .setArray(new Float32Array(values))
    .setBuffer(buffer);
  const sampler = doc.createAnimationSampler().setInput(input).setOutput(output).setInterpolation("LINEAR");
  animation.addSampler(sampler).addChannel(doc.createAnimationChannel().setTargetNode(node).setTargetPath(path).setSampler(sampler));
}

export function quaternion(x, y, z) {
  // XYZ Euler angles in radians to a quaternion.
  const [cx, sx] = [Math.cos(x / 2), Math.sin(x / 2)];
  const [cy, sy] = [Math.cos(y / 2), Math.sin(y / 2)];
  const [cz, sz] = [Math.cos(z / 2), Math.sin(z / 2)];
  return [sx * cy * cz + cx * sy * sz, cx * sy * cz - sx * cy * sz, cx * cy * sz + sx * sy * cz, cx * cy * cz - sx * sy * sz];
}

export async function firstPersonGlb() {
  const doc = new Document();
  doc.getRoot().getAsset().generator = "Velmora demo assets";
  const buffer = doc.createBuffer();
  const skin = material(doc, "arms", [0.62, 0.47, 0.38], 0, 0.7);
  const glove = material(doc, "glove", [0.16, 0.17, 0.19], 0, 0.8);
  const blade = material(doc, KNIFE_MATERIAL, [0.8, 0.8, 0.8], 1, 0.3);

  const rig = doc.createNode("arms").setTranslation([0, -0.16, 0.34]);
  const sides = [
    { name: "right", x: 0.12, roll: -0.25 },
    { name: "left", x: -0.16, roll: 0.3 },
  ];
  let knifeHand = null;
  for (const side of sides) {
    const arm = doc
      .createNode(`arm_${side.name}`)
      .setTranslation([side.x, -0.12, -0.2])
      .setRotation(quaternion(1.25, 0, side.roll))
      .setMesh(addMesh(doc, buffer, `arm_${side.name}`, limb(0.3, 0.035), skin));
    const hand = doc
      .createNode(`glove_${side.name}`)
      .setTranslation([0, 0.3, 0])
      .setMesh(addMesh(doc, buffer, `glove_${side.name}`, limb(0.09, 0.04), glove));
    arm.addChild(hand);
    rig.addChild(arm);
    if (side.name === "right") knifeHand = hand;
  }
  const knife = doc
    .createNode("knife")
    .setTranslation([0, 0.06, 0.02])
    .setRotation(quaternion(-0.3, 0, 0))
    .setMesh(addMesh(doc, buffer, "knife", prism(KNIFE_SECTIONS), blade));
  knifeHand.addChild(knife);
  doc.createScene("Scene").addChild(rig);

  const idle = doc.createAnimation("idle1_stiletto");
  channel(doc, buffer, idle, rig, "translation", [0, 1, 2], [0, -0.16, 0.34, 0, -0.155, 0.34, 0, -0.16, 0.34]);
  const inspect = doc.createAnimation("lookat01_stiletto");
  const turns = [0, 0.8, 1.8, 2.6, 3.4].map((t, k) => quaternion(-0.3, [0, 1.2, 1.2, -0.6, 0][k], [0, 0.4, -0.3, 0.2, 0][k]));
  channel(doc, buffer, inspect, knife, "rotation", [0, 0.8, 1.8, 2.6, 3.4], turns.flat());
  const draw = doc.createAnimation("draw_stiletto");
  channel(doc, buffer, draw, rig, "translation", [0, 0.5], [0, -0.4, 0.34, 0, -0.16, 0.34]);
  return writeGlb(doc);
}

const multiply = (a, b) => [
  a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
  a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
  a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
  a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2],
];

/**
 * The glove inspect: two hand nodes at rest and one animation that rolls each hand about its own
 * forearm axis (X) and back, as a player turns the hands to look at the gloves.
 */
export async function glovesInspectGlb() {
  const doc = new Document();
  doc.getRoot().getAsset().generator = "Velmora demo assets";
  const buffer = doc.createBuffer();
  const scene = doc.createScene("Scene");
  const animation = doc.createAnimation("gloves_inspect");
  const times = [0, 0.8, 1.6, 2.4, 3.2, 4];
  const sides = [
    { name: "hand_L", rest: quaternion(0.1, 0.2, -0.15), rolls: [0, 1.1, 2.3, 1.4, -0.5, 0] },
    { name: "hand_R", rest: quaternion(-0.1, -0.2, 0.15), rolls: [0, -0.9, -2.1, -1.2, 0.6, 0] },
  ];
  for (const side of sides) {
    const node = doc.createNode(side.name).setRotation(side.rest);
    scene.addChild(node);
    const keys = side.rolls.flatMap((roll) => multiply(quaternion(roll, 0, 0), side.rest));
    channel(doc, buffer, animation, node, "rotation", times, keys);
  }
  return writeGlb(doc);
}
