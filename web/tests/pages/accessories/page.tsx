// Test page for the weapon accessories: assembles records onto a small model against the fake
// bridge and reports the scene it built, its programs and what it released. Built only by the page
// tests and the accessories benchmark, never part of dist/.
import { type Object3D, DataTexture, Quaternion, Bone, Float32BufferAttribute, Skeleton, SkinnedMesh, Uint16BufferAttribute, Box3, BoxGeometry, Group, Mesh, MeshStandardMaterial, PerspectiveCamera, Scene, Texture, Vector3, WebGLRenderer } from "three";
import { assembleAccessories } from "../../../src/viewer/accessories/assembly";
import { normalizeAccessoryRecord } from "../../../src/model/accessories/record";
import { prepareCharmLiquid, updateCharmLiquid } from "../../../src/viewer/charms/charmLiquid";
import { FROST_KEY, FrostMaterials } from "../../../src/viewer/frost/frostShader";
import { collectFrostSurfaces } from "../../../src/viewer/frost/frostSurfaces";
import { addPlumageRoughness } from "../../../src/viewer/pets/plumage";
import { readLocalPng } from "../../../src/viewer/finish/localPng";
import { colourBakeRows } from "../../../src/viewer/stickers/stickerBake";
import { readBitmapPixels } from "../../../src/viewer/stickers/straightPixels";
import { forgetNativeStickers, readStickerBytes } from "../../../src/viewer/stickers/nativeStickerRequest";
import { buildNativeStickerMaterial } from "../../../src/viewer/stickers/nativeSticker";
import type { ServerContext } from "../../../src/shared/modelCommands";
import { boxMesh, buildGlb } from "../../glb";
import { liquidFirstCharm } from "./agentCharms";

type Answer = { ok?: unknown; error?: string; raw?: ArrayBuffer | Uint8Array } | ((args: any) => Promise<unknown> | unknown);
const answers = (window as unknown as { __velmoraAnswers: Record<string, Answer> }).__velmoraAnswers;
const LOCAL: ServerContext = { server: null, clientOnly: false };
// With normals and tangents, so that the loader puts its material on the mesh as made (without
// them it keeps a modified copy there, and the unused original never reaches the scene).
const charmBox = boxMesh("charm body", [-0.5, -1, -0.5], [0.5, 1, 0.5], "charm");
const CHARM = buildGlb({
  meshes: [{ ...charmBox, normals: Array.from(charmBox.positions, (value) => Math.sign(value) / Math.sqrt(3)), tangents: Array.from({ length: 8 }, () => [1, 0, 0, 1]).flat() }],
});

const canvas = document.createElement("canvas");
canvas.width = 480;
canvas.height = 360;
document.getElementById("scene")?.append(canvas);
const renderer = new WebGLRenderer({ canvas, antialias: false });
const shaderErrors: string[] = [];
renderer.debug.checkShaderErrors = true;
renderer.debug.onShaderError = (gl, program, vertex, fragment) => {
  shaderErrors.push(`${gl.getProgramInfoLog(program) ?? ""} ${gl.getShaderInfoLog(vertex) ?? ""} ${gl.getShaderInfoLog(fragment) ?? ""}`.trim());
};

// Every material and texture id whose dispose ran (ids grow by one per object made).
const disposed = new Set<string>();
for (const proto of [Texture.prototype, Object.getPrototypeOf(MeshStandardMaterial.prototype)] as { dispose: () => void }[]) {
  const original = proto.dispose;
  proto.dispose = function (this: { id: number; isTexture?: boolean }) {
    disposed.add(`${this.isTexture ? "texture" : "material"}-${this.id}`);
    return original.call(this);
  };
}
const nextIds = () => {
  const texture = new Texture();
  const material = new MeshStandardMaterial();
  return { texture: texture.id, material: (material as unknown as { id: number }).id };
};

/** The weapon: one box 0.8 long, its mesh named like a weapon body. */
function weapon(): Group {
  const root = new Group();
  root.name = "weapon";
  const body = new Mesh(new BoxGeometry(0.8, 0.16, 0.06), new MeshStandardMaterial({ name: "weapon body" }));
  body.name = "body";
  root.add(body);
  return root;
}

/** Renders a skinned pet body with plumage roughness; answers the program keys and shader errors. */
function compilePlumage(): { keys: string[]; shaderErrors: string[] } {
  const geometry = new BoxGeometry(0.2, 0.2, 0.2);
  const count = geometry.getAttribute("position").count;
  geometry.setAttribute("skinIndex", new Uint16BufferAttribute(new Uint16Array(count * 4).map((_, i) => (i % 8 === 0 ? 1 : 0)), 4));
  geometry.setAttribute("skinWeight", new Float32BufferAttribute(new Float32Array(count * 4).map((_, i) => (i % 4 === 0 ? 1 : 0)), 4));
  const bones = ["root", "eye_L"].map((name) => Object.assign(new Bone(), { name }));
  bones[0].add(bones[1]);
  const scene = new Scene();
  const keys: string[] = [];
  for (const name of ["chicken_white", "chick_yellow"]) {
    const mesh = new SkinnedMesh(geometry, new MeshStandardMaterial({ name }));
    mesh.add(bones[0]);
    mesh.bind(new Skeleton(bones));
    scene.add(mesh);
    for (const material of addPlumageRoughness(mesh)) keys.push(material.customProgramCacheKey());
  }
  const camera = new PerspectiveCamera(40, 480 / 360, 0.01, 10);
  camera.position.set(0, 0, 1);
  renderer.render(scene, camera);
  return { keys, shaderErrors: [...shaderErrors] };
}

/** Renders a liquid charm body (with and without a colour map); answers the keys and shader errors. */
function compileLiquid(): { keys: string[]; shaderErrors: string[] } {
  const scene = new Scene();
  for (const map of [new DataTexture(new Uint8Array([200, 40, 40, 255]), 1, 1), null]) {
    if (map) map.needsUpdate = true;
    const material = new MeshStandardMaterial({ name: "lil_vino", map });
    material.userData = { vmat: { ShaderName: "csgo_simple_liquid.vfx", VectorParams: { g_vLiquidColor: [0.6, 0.05, 0.1] } } };
    scene.add(new Mesh(new BoxGeometry(0.2, 0.3, 0.1), material));
  }
  const mask = new DataTexture(new Uint8Array([255, 255, 255, 255]), 1, 1);
  mask.needsUpdate = true;
  const keys = [...prepareCharmLiquid(scene, () => mask)].map((material) => material.customProgramCacheKey());
  updateCharmLiquid(scene, 1, 1 / 60);
  const camera = new PerspectiveCamera(40, 480 / 360, 0.01, 10);
  camera.position.set(0, 0, 1);
  renderer.render(scene, camera);
  return { keys, shaderErrors: [...shaderErrors] };
}

/** Renders frost in both styles and every mask mode, with and without a normal map. */
function compileFrost(): { keys: string[]; shaderErrors: string[] } {
  const scene = new Scene();
  const records: Record<string, ReturnType<typeof normalizeAccessoryRecord>> = {};
  const frost = new FrostMaterials();
  const entries = [];
  for (const style of ["thin", "crystal"]) {
    for (const mode of ["noise", "directional", "radial", "paint", "full"]) {
      const normalMap = mode === "radial" ? new DataTexture(new Uint8Array([128, 128, 255, 255]), 1, 1) : null;
      if (normalMap) normalMap.needsUpdate = true;
      const mesh = new Mesh(new BoxGeometry(0.1, 0.1, 0.1), new MeshStandardMaterial({ name: `${style} ${mode}`, normalMap }));
      scene.add(mesh);
      records.weapon = normalizeAccessoryRecord({
        frost: { enabled: true, style, mask: { mode, progress: 0.5 }, strokes: [{ surface: `${style} ${mode}`, u: 0.5, v: 0.5, radius: 0.1, erase: false }] },
      });
      entries.push(...collectFrostSurfaces(mesh, { mode: "item", surface: "weapon" }, records).map((entry) => ({ ...entry, mesh })));
    }
  }
  frost.sync(entries);
  const camera = new PerspectiveCamera(40, 480 / 360, 0.01, 10);
  camera.position.set(0, 0, 1);
  renderer.render(scene, camera);
  const keys = frost.materials.map((material) => material.customProgramCacheKey().slice(-FROST_KEY.length));
  frost.release();
  return { keys, shaderErrors: [...shaderErrors] };
}

/** Image bytes as number lists (small fixtures) or base64 text (large ones). */
type Files = Record<string, number[] | string>;
const bytesOf = (value: number[] | string) => (typeof value === "string" ? Uint8Array.from(atob(value), (char) => char.charCodeAt(0)) : Uint8Array.from(value));

function pngFiles(files: Files): Record<string, Uint8Array> {
  return Object.fromEntries(Object.entries(files).map(([name, bytes]) => [name, bytesOf(bytes)]));
}

/** Answers the sticker commands: per sticker id its answer, and the image bytes by asset name. */
function serveStickers(stickers: Record<string, { params: Record<string, string>; images: Record<string, string> }>, files: Files) {
  const images = pngFiles(files);
  forgetNativeStickers();
  answers.prepare_local_sticker = (args: { stickerId: string }) => {
    const answer = stickers[args.stickerId];
    return answer ? { ok: { key: "ab".repeat(32), model: "material", ...answer } } : { error: "Native CS2 sticker material is unavailable" };
  };
  answers.read_local_sticker = (args: { asset: string }) => (images[args.asset] ? { raw: images[args.asset] } : { error: "Sticker map is unavailable" });
  answers.prepare_local_prop = (args: { propId: string }) => (args.propId === "keychain-9" ? { error: "no such prop" } : { ok: { key: "00112233445566ff-a-0123456789abcdef", model: "model.glb" } });
  answers.read_local_model = { raw: CHARM };
}

interface Summary {
  names: string[];
  stickers: { name: string; slot: number; renderOrder: number; offset: number; roles: string[] | null; key: string; facing: number; error: string | null }[];
  charms: { name: string; children: string[]; swingScale: number; hangs: number }[];
  notices: string[];
  shaderErrors: string[];
  colourPixel: number[] | null;
  counter: { position: number[]; materials: string[]; emissive: boolean } | null;
  nameTag: { scale: number } | null;
}

async function assemble(recordValue: unknown, definition?: number): Promise<Summary> {
  const root = weapon();
  const scene = new Scene();
  scene.add(root);
  const record = normalizeAccessoryRecord(recordValue);
  const assembly = await assembleAccessories(root, record, LOCAL, new Map([["sticker-1", "Sticker | Shooter"]]), "weapon", definition);
  for (const swing of assembly.swings) swing.update(0);
  const camera = new PerspectiveCamera(40, 480 / 360, 0.01, 10);
  camera.position.set(0, 0, 1.2);
  camera.lookAt(new Vector3());
  renderer.render(scene, camera);
  const names: string[] = [];
  assembly.group.traverse((node) => names.push(node.name));
  // Placed pieces may sit inside attachments that follow the surface.
  const pieces: Object3D[] = [];
  assembly.group.traverse((node) => pieces.push(node));
  const stickers = pieces
    .filter((node) => /^Sticker \d$/.test(node.name))
    .map((node) => {
      const mesh = node.children[0] as Mesh;
      const material = mesh.material as MeshStandardMaterial;
      const normal = mesh.geometry.getAttribute("normal");
      const position = new Box3().setFromObject(mesh).getCenter(new Vector3());
      return {
        name: node.name,
        slot: node.userData.stickerSlot as number,
        renderOrder: mesh.renderOrder,
        offset: position.length(),
        roles: (material.userData.nativeSticker?.roles as string[] | undefined)?.slice().sort() ?? null,
        key: material.customProgramCacheKey(),
        facing: normal ? normal.getZ(0) : 0,
        error: (node.userData.nativeStickerError as string | undefined) ?? null,
      };
    });
  const charms = pieces
    .filter((node) => node.name.startsWith("Charm mount "))
    .map((node) => ({
      name: node.name,
      children: node.children.map((child) => child.name),
      swingScale: node.children[1]?.scale.x ?? 0,
      hangs: new Vector3(0, -1, 0).applyQuaternion(node.children[1].getWorldQuaternion(new Quaternion())).y,
    }));
  const first = assembly.group.getObjectByName("Sticker 1")?.children[0] as Mesh | undefined;
  const map = (first?.material as MeshStandardMaterial | undefined)?.map as (Texture & { image: { data?: Uint8Array } }) | undefined;
  const colourPixel = map?.image.data ? [...map.image.data.slice(0, 4)] : null;
  const module = assembly.group.getObjectByName("StatTrak");
  const moduleMaterials: MeshStandardMaterial[] = [];
  module?.traverse((node) => {
    if ((node as Mesh).isMesh) moduleMaterials.push((node as Mesh).material as MeshStandardMaterial);
  });
  const counter = module
    ? { position: module.position.toArray(), materials: moduleMaterials.map((material) => material.name).sort(), emissive: moduleMaterials.some((material) => material.emissiveMap !== null) }
    : null;
  const tag = assembly.group.getObjectByName("Name tag");
  assembly.release();
  return { names, stickers, charms, notices: assembly.notices, shaderErrors: [...shaderErrors], colourPixel, counter, nameTag: tag ? { scale: tag.scale.x } : null };
}

/**
 * A combined model: an agent body, a weapon part, skinned gloves turning on "hand_R" and a shoulder
 * pet, each a box in its own place, so that where an accessory lands tells its surface.
 */
function combinedModel(): { model: Group; hand: Bone } {
  const model = new Group();
  const part = (name: string, x: number, y: number, material: string) => {
    const node = new Group();
    node.name = name;
    const box = new Mesh(new BoxGeometry(0.3, 0.1, 0.06), new MeshStandardMaterial({ name: material }));
    box.position.set(x, y, 0);
    node.add(box);
    model.add(node);
    return node;
  };
  part("body", 0, 0, "body");
  part("VelmoraWeapon", 1, 0, "weapon");
  part("Shoulder pet", 0, 1, "chicken_white");
  const gloves = new Group();
  gloves.name = "VelmoraGloves";
  const geometry = new BoxGeometry(0.3, 0.1, 0.06, 2, 1, 1);
  geometry.translate(-1, 0, 0);
  const count = geometry.getAttribute("position").count;
  geometry.setAttribute("skinIndex", new Uint16BufferAttribute(new Uint16Array(count * 4), 4));
  geometry.setAttribute("skinWeight", new Float32BufferAttribute(new Float32Array(count * 4).map((_, i) => (i % 4 === 0 ? 1 : 0)), 4));
  const hand = Object.assign(new Bone(), { name: "hand_R" });
  hand.position.set(-1, 0, 0);
  const glove = new SkinnedMesh(geometry, new MeshStandardMaterial({ name: "glove_leather" }));
  glove.add(hand);
  glove.bind(new Skeleton([hand]));
  gloves.add(glove);
  model.add(gloves);
  return { model, hand };
}

/**
 * Assembles one charm on the given surface of the combined model; answers where it landed, and
 * where it is after the glove bone turned a quarter about Y and the assembly followed.
 */
async function assembleOnSurface(surface: "weapon" | "gloves" | "agent" | "pet"): Promise<{ landed: number[]; turned: number[]; expected: number[]; anchors: string[] }> {
  const { model, hand } = combinedModel();
  const scene = new Scene();
  scene.add(model);
  // The weapon and a shoulder pet carry their own accessories; the agent and its gloves the whole model's.
  const root = surface === "weapon" ? model.getObjectByName("VelmoraWeapon")! : surface === "pet" ? model.getObjectByName("Shoulder pet")! : model;
  const assembly = await assembleAccessories(root, normalizeAccessoryRecord({ charms: [{ id: "keychain-1" }] }), LOCAL, new Map(), surface);
  const mount = assembly.group.getObjectByName("Charm mount 1")!;
  const landed = mount.getWorldPosition(new Vector3());
  hand.rotation.y = Math.PI / 2;
  hand.updateMatrixWorld(true);
  assembly.sync();
  const turned = mount.getWorldPosition(new Vector3());
  // A point held by the turning bone goes round the bone's position.
  const pivot = hand.getWorldPosition(new Vector3());
  const expected = landed.clone().sub(pivot).applyAxisAngle(new Vector3(0, 1, 0), Math.PI / 2).add(pivot);
  const anchors = assembly.anchors.map((anchor) => anchor.name);
  assembly.release();
  return { landed: landed.toArray(), turned: turned.toArray(), expected: expected.toArray(), anchors };
}

/** A failing assembly: how many materials and textures it made, and how many it left unreleased. */
async function failedAssembly(recordValue: unknown): Promise<{ error: string; made: number; unreleased: number }> {
  const root = weapon();
  const from = nextIds();
  let error = "";
  try {
    await assembleAccessories(root, normalizeAccessoryRecord(recordValue), LOCAL, new Map());
  } catch (caught) {
    error = caught instanceof Error ? caught.message : String(caught);
  }
  const to = nextIds();
  let made = 0;
  let unreleased = 0;
  for (const [kind, first, last] of [["texture", from.texture, to.texture], ["material", from.material, to.material]] as const) {
    // The probes themselves are the first and last ids of each range.
    for (let id = first + 1; id < last; id += 1) {
      made += 1;
      if (!disposed.has(`${kind}-${id}`)) unreleased += 1;
    }
  }
  return { error, made, unreleased };
}

/** Times one native material build (request answered warm) and the longest main-thread task. */
async function benchNative(id: string, onPage = false): Promise<{ ms: number; longestTaskMs: number }> {
  let longest = 0;
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
  });
  observer.observe({ type: "longtask" });
  const started = performance.now();
  const material = await buildNativeStickerMaterial({ id, wear: 0.3 }, id, LOCAL, { onPage });
  const ms = performance.now() - started;
  await new Promise((resolve) => setTimeout(resolve, 50));
  observer.disconnect();
  for (const value of Object.values(material)) if ((value as Texture)?.isTexture) (value as Texture).dispose();
  material.dispose();
  return { ms, longestTaskMs: longest };
}

/** The fake bridge's transfer of a sticker's images alone (not the material's own work) and its longest task. */
async function benchTransport(assets: string[]): Promise<{ ms: number; longestTaskMs: number }> {
  let longest = 0;
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
  });
  observer.observe({ type: "longtask" });
  const started = performance.now();
  await Promise.all(assets.map((asset) => readStickerBytes({ key: "ab".repeat(32), model: "material", params: {}, images: {} }, asset)));
  const ms = performance.now() - started;
  await new Promise((resolve) => setTimeout(resolve, 50));
  observer.disconnect();
  return { ms, longestTaskMs: longest };
}

/** The steps of one image's straight read: decode, read-back, colour bake. */
async function benchSteps(name: string, files: Files): Promise<Record<string, number>> {
  const bytes = bytesOf(files[name]);
  let at = performance.now();
  const lap = () => {
    const now = performance.now();
    const spent = now - at;
    at = now;
    return spent;
  };
  const bitmap = await readLocalPng(bytes, 8192, "high");
  const decodeMs = lap();
  const pixels = readBitmapPixels(bitmap);
  const readBackMs = lap();
  bitmap.close();
  colourBakeRows({ colour: pixels, tint: [1, 1, 1], saturation: 0.8, wear: 0.3 }, new Uint8ClampedArray(pixels.data.length))(0, pixels.height);
  const bakeMs = lap();
  return { decodeMs, readBackMs, bakeMs };
}

/** Median script time of one frame's update of five swinging charms (one of them liquid) on a moving weapon. */
async function benchCharmFrames(frames: number): Promise<{ medianMs: number; maximumMs: number }> {
  const root = weapon();
  const charms = ["keychain-1", "keychain-2", "keychain-3", "keychain-4", "keychain-5"].map((id) => ({ id }));
  const assembly = await assembleAccessories(root, normalizeAccessoryRecord({ charms }), LOCAL, new Map());
  liquidFirstCharm(assembly.charmModels);
  for (const swing of assembly.swings) swing.update(0);
  const times: number[] = [];
  for (let frame = 0; frame < frames; frame += 1) {
    root.position.x = 0.02 * Math.sin(frame / 9);
    root.rotation.z = 0.3 * Math.sin(frame / 23);
    root.updateMatrixWorld(true);
    const started = performance.now();
    for (const swing of assembly.swings) swing.update(1 / 60);
    for (const model of assembly.charmModels) updateCharmLiquid(model, frame / 60, 1 / 60);
    times.push(performance.now() - started);
  }
  assembly.release();
  times.sort((a, b) => a - b);
  return { medianMs: times[Math.floor(times.length / 2)], maximumMs: times[times.length - 1] };
}

async function benchDecode(name: string, files: Files): Promise<number> {
  const bytes = bytesOf(files[name]);
  const started = performance.now();
  const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
  const ms = performance.now() - started;
  bitmap.close();
  return ms;
}

(window as unknown as Record<string, unknown>).__accessoryTest = { serveStickers, assemble, assembleOnSurface, failedAssembly, benchNative, benchTransport, benchDecode, benchSteps, compilePlumage, compileLiquid, compileFrost, benchCharmFrames, forgetNativeStickers };
