// Test page for the export assembly and the screenshot composition: exports the demo knife and a
// gloved loadout alone and in a scene, bakes a material whose UVs leave 0 … 1, counts live WebGL
// contexts and captures a floor scene.
// Built only by the page tests, never part of dist/.
import { Canvas } from "@react-three/fiber";
import type { RefObject } from "react";
import { createRoot } from "react-dom/client";
import {
  AnimationClip, AnimationMixer, BoxGeometry, BufferAttribute, DataTexture, Group, LoopOnce, Mesh, MeshStandardMaterial, PlaneGeometry, Quaternion,
  QuaternionKeyframeTrack, RepeatWrapping, Scene, Vector3, VectorKeyframeTrack, type Texture,
} from "three";
import { DEFAULT_ITEM, type CatalogItem } from "../../../src/model/catalog/items";
import { planExportItems } from "../../../src/model/export/exportPlan";
import type { AgentLoadout } from "../../../src/model/loadouts/loadoutRecord";
import type { SceneDocument } from "../../../src/model/scenes/sceneDocument";
import { composeScreenshot } from "../../../src/main/studio/screenshot";
import { SceneCapture, type CaptureFunction } from "../../../src/viewer/models/SceneCapture";
import { StudioFloor } from "../../../src/viewer/studio/StudioFloor";
import { bakeExportMaterials } from "../../../src/viewer/export/bakeMaterials";
import { makeModelExporter } from "../../../src/viewer/export/exportModel";
import { applyExportFrost } from "../../../src/viewer/export/exportFrost";
import { normalizeAccessoryRecord } from "../../../src/model/accessories/record";
import { newFrostSettings } from "../../../src/model/frost/frostSettings";
import { assembleAccessories } from "../../../src/viewer/accessories/assembly";
import { motionGroupOf } from "../../../src/viewer/export/accessoryMotion";
import { bakeAccessoryMotion } from "../../../src/viewer/export/motionBake";
import { exportSceneDocument } from "../../../src/viewer/export/sceneAssembly";
import { boxMesh, buildGlb } from "../../glb";

// Every WebGL context the page makes, to see whether exports give theirs back.
const contexts: WebGLRenderingContext[] = [];
const getContext = HTMLCanvasElement.prototype.getContext;
HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, ...rest: unknown[]) {
  const context = (getContext as (...args: unknown[]) => unknown).call(this, kind, ...rest);
  if (context && (kind === "webgl2" || kind === "webgl")) contexts.push(context as WebGLRenderingContext);
  return context;
} as typeof getContext;

function base64(bytes: ArrayBuffer): string {
  const view = new Uint8Array(bytes);
  let text = "";
  for (let at = 0; at < view.length; at += 0x8000) text += String.fromCharCode(...view.subarray(at, at + 0x8000));
  return btoa(text);
}

function checker(): DataTexture {
  const pixels = new Uint8Array(16 * 16 * 4).map((_, index) => (index % 4 === 3 ? 255 : (index * 37) % 256));
  const texture = new DataTexture(pixels, 16, 16);
  texture.wrapS = texture.wrapT = RepeatWrapping;
  texture.needsUpdate = true;
  return texture;
}

const charmBox = boxMesh("charm body", [-0.5, -1, -0.5], [0.5, 1, 0.5], "charm");
const CHARM = buildGlb({
  meshes: [{ ...charmBox, normals: Array.from(charmBox.positions, (value) => Math.sign(value) / Math.sqrt(3)), tangents: Array.from({ length: 8 }, () => [1, 0, 0, 1]).flat() }],
});

/** A weapon that sways and turns for `seconds`, keyed every 0.25 s. */
function swayClip(seconds: number): AnimationClip {
  const times: number[] = [];
  const positions: number[] = [];
  const rotations: number[] = [];
  for (let time = 0; time <= seconds + 1e-9; time += 0.25) {
    times.push(time);
    positions.push(0.05 * Math.sin(time * 3), 0.02 * Math.sin(time * 5), 0);
    rotations.push(...new Quaternion().setFromAxisAngle(new Vector3(0, 0, 1), 0.4 * Math.sin(time * 2)).toArray());
  }
  return new AnimationClip("Sway", seconds, [new VectorKeyframeTrack("weapon.position", times, positions), new QuaternionKeyframeTrack("weapon.quaternion", times, rotations)]);
}

/** Times `work` and the longest main-thread task while it runs (tasks over 50 ms are reported). */
async function timed(work: () => Promise<unknown>): Promise<{ ms: number; longestTaskMs: number }> {
  let longest = 0;
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
  });
  observer.observe({ type: "longtask" });
  const started = performance.now();
  await work();
  const ms = performance.now() - started;
  await new Promise((resolve) => setTimeout(resolve, 50));
  observer.disconnect();
  return { ms, longestTaskMs: longest };
}

/**
 * The accessory motion bake of a `seconds` clip on a weapon with three charms (assembled against
 * the fake bridge), and in the same page the clip alone sampled at 60 per second on a mixer.
 */
async function benchMotion(seconds: number) {
  const answers = (window as unknown as { __velmoraAnswers: Record<string, unknown> }).__velmoraAnswers;
  answers.prepare_local_prop = { ok: { key: "00112233445566ff-a-0123456789abcdef", model: "model.glb" } };
  answers.read_local_model = { raw: CHARM };
  const root = new Group();
  const weapon = new Group();
  weapon.name = "weapon";
  weapon.add(new Mesh(new BoxGeometry(0.8, 0.16, 0.06, 24, 6, 2), new MeshStandardMaterial({ name: "weapon body" })));
  root.add(weapon);
  const record = normalizeAccessoryRecord({ stickers: [], charms: [{ id: "keychain-1" }, { id: "keychain-2" }, { id: "keychain-3" }] });
  const assembly = await assembleAccessories(weapon, record, { server: null, clientOnly: false }, new Map());
  const clip = swayClip(seconds);
  let tracks = 0;
  try {
    const bake = await timed(async () => {
      tracks = (await bakeAccessoryMotion(root, clip, [motionGroupOf(assembly)])).tracks.length;
    });
    const mixerOnly = await timed(async () => {
      const mixer = new AnimationMixer(root);
      const action = mixer.clipAction(clip);
      action.setLoop(LoopOnce, 1);
      action.clampWhenFinished = true;
      action.play();
      const samples = Math.ceil(seconds * 60) + 1;
      for (let index = 0; index < samples; index += 1) {
        mixer.setTime(Math.min(index / 60, seconds));
        root.updateMatrixWorld(true);
      }
      mixer.stopAllAction();
      mixer.uncacheRoot(root);
    });
    return { bake, mixerOnly, tracks, charms: assembly.swings.length };
  } finally {
    assembly.release();
  }
}

const LOCAL = { server: null, clientOnly: false };
const RIG_ITEMS: CatalogItem[] = [
  { id: "agent-4613", name: "Bloody Darryl The Strapped", originalName: "Bloody Darryl The Strapped | The Professionals", category: "agents", localProp: true },
  { id: "skin-ak", name: "AK-47", originalName: "AK-47", category: "rifles", defindex: 7, paintindex: 0 },
  { id: "skin-gloves", name: "Sport Gloves", originalName: "★ Sport Gloves", category: "gloves", defindex: 5030, paintindex: 0 },
];
const RIG_CATALOGUE = new Map(RIG_ITEMS.map((item) => [item.id, item]));
const IDLE = { source: "preset", clip: "idle", label: "Idle", loop: true } as const;

// The rifle carries a sticker and a charm.
function riggedLoadout(name: string): AgentLoadout {
  return {
    id: `loadout-${name}`, name, agentId: "agent-4613", agentName: "Bloody Darryl The Strapped", animation: { ...IDLE },
    weapon: { itemId: "skin-ak", name: "AK-47", finish: { seed: 1, float: 0.1 }, cosmetics: normalizeAccessoryRecord({ stickers: [{ id: "sticker-1" }], charms: [{ id: "keychain-38" }] }) },
    gloves: { itemId: "skin-gloves", name: "Sport Gloves", finish: { seed: 2, float: 0.2 } },
  };
}

const RIG_KEY = "00112233445566ff-c4-00000000000000c1";

/**
 * A gloved loadout's rig (the bytes the bridge reads for the agent's model) exported as a loadout,
 * and in a scene of three actors: two of the same loadout and one whose long name holds a slash.
 * The sticker's colour map is `stickerColour`; the charm is a box.
 */
async function exportRiggedLoadout(rig: number[], stickerColour: number[]): Promise<{ loadout: string; scene: string[] }> {
  const answers = (window as unknown as { __velmoraAnswers: Record<string, unknown> }).__velmoraAnswers;
  answers.prepare_local_agent = { ok: { key: RIG_KEY, model: "model", animations: { idle: "idle" } } };
  answers.read_local_model = (args: { key: string }) => ({ raw: args.key === RIG_KEY ? new Uint8Array(rig) : CHARM });
  answers.prepare_local_prop = { ok: { key: "00112233445566ff-a-0123456789abcdef", model: "model.glb" } };
  answers.prepare_local_sticker = { ok: { key: "ab".repeat(32), model: "material", params: {}, images: { color: "color.png" } } };
  answers.read_local_sticker = { raw: new Uint8Array(stickerColour) };
  const signal = new AbortController().signal;
  const [combined] = planExportItems({ loadout: riggedLoadout("Night Ops") }, RIG_CATALOGUE, "en");
  const loadout = base64(await makeModelExporter(LOCAL, "en", new Map())(combined, signal));
  const names = ["Night Ops", "Night Ops", "CT/T rooftop crew of Bloody Darryl"];
  const scene: SceneDocument = {
    version: 2, id: "scene-1", name: 'Night/Ops "Q"', duration: 1,
    actors: names.map((name, index) => ({
      id: `0a53bc4d-63fe-4e97-8b97-532e4e0c12${index}0`, loadout: riggedLoadout(name), position: [index * 1.5, 0, 0], rotation: [0, 0, 0],
      start: 0, trim: 0, length: 1, speed: 1, loop: true, clips: [{ id: `clip-${index}`, animation: { ...IDLE }, start: 0, trim: 0, length: 1, speed: 1, loop: true, blend: 0 }],
    })),
  };
  const parts: string[] = [];
  await exportSceneDocument(scene, RIG_CATALOGUE, LOCAL, "en", () => {}, async (bytes, part) => void (parts[part] = base64(bytes)), signal);
  return { loadout, scene: parts };
}

const exportDemo = () => makeModelExporter(LOCAL, "en", new Map());

const captureSlot: RefObject<CaptureFunction | null> = { current: null };

function FloorScene() {
  return (
    <Canvas dpr={[1, 2]} gl={{ alpha: true, preserveDrawingBuffer: false }} camera={{ position: [0, 3, 4], fov: 45 }} frameloop="demand">
      <color attach="background" args={["#203040"]} />
      <ambientLight intensity={2} />
      <StudioFloor floor={0} />
      <mesh position={[0, 0.5, 0]}>
        <boxGeometry args={[0.5, 0.5, 0.5]} />
        <meshStandardMaterial color="#ff3300" />
      </mesh>
      <SceneCapture capture={captureSlot} />
    </Canvas>
  );
}

createRoot(document.getElementById("scene")!).render(<FloorScene />);

declare global {
  interface Window {
    __exportTest: unknown;
  }
}

window.__exportTest = {
  liveContexts: () => contexts.filter((context) => !context.isContextLost()).length,
  async exportDemo(): Promise<string> {
    const glb = await exportDemo()({ item: DEFAULT_ITEM, name: DEFAULT_ITEM.originalName, finish: { seed: 0, float: 0.01 } }, new AbortController().signal);
    return base64(glb);
  },
  async uvBeyond() {
    const geometry = new PlaneGeometry(1, 1);
    const uv = geometry.getAttribute("uv") as BufferAttribute;
    for (let index = 0; index < uv.count; index += 1) uv.setXY(index, uv.getX(index) * 3 - 0.5, uv.getY(index) * 0.8 + 0.1);
    const material = new MeshStandardMaterial({ name: "Wide", map: checker(), emissiveMap: checker() });
    const mesh = new Mesh(geometry, material);
    const scene = new Scene();
    scene.add(mesh);
    const baked = await bakeExportMaterials(scene, [material]);
    const after = mesh.material as MeshStandardMaterial;
    const remapped = mesh.geometry.getAttribute("uv");
    const values = Array.from(remapped.array as ArrayLike<number>).filter((_, index) => index % 2 === 0);
    const result = {
      swapped: after !== material,
      mapName: after.map?.name,
      mapSize: (after.map?.image as HTMLCanvasElement | undefined)?.width,
      uvMin: Math.min(...values),
      uvMax: Math.max(...values),
      emissiveChannel: (after.emissiveMap as Texture | null)?.channel,
      keptUvs: Array.from((mesh.geometry.getAttribute("uv1")?.array ?? []) as ArrayLike<number>),
    };
    baked.release();
    return result;
  },
  benchMotion,
  exportRiggedLoadout,
  async frostNormal() {
    const mesh = new Mesh(new PlaneGeometry(1, 1, 8, 8), new MeshStandardMaterial({ name: "Iced", color: "#404040", roughness: 0.3 }));
    const scene = new Scene();
    scene.add(mesh);
    const frost = { ...newFrostSettings(), enabled: true, style: "crystal" as const, amount: 1, relief: 1, mask: { ...newFrostSettings().mask, mode: "full" as const, progress: 1 } };
    const applied = applyExportFrost(scene, { mode: "item", surface: "item" }, { item: normalizeAccessoryRecord({ stickers: [], charms: [], frost }) });
    if (!applied) return null;
    const baked = await bakeExportMaterials(scene, applied.materials);
    const after = mesh.material as MeshStandardMaterial;
    const pixels = (image: unknown) => {
      const canvas = image as HTMLCanvasElement;
      return canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height).data;
    };
    const normal = after.normalMap ? pixels(after.normalMap.image) : new Uint8ClampedArray();
    let tilted = 0;
    for (let at = 0; at < normal.length; at += 4) if (Math.abs(normal[at] - 128) > 4 || Math.abs(normal[at + 1] - 128) > 4) tilted += 1;
    const colour = pixels(after.map?.image);
    let brightest = 0;
    for (let at = 0; at < colour.length; at += 4) brightest = Math.max(brightest, colour[at + 2]);
    const result = {
      frosted: applied.materials.length, normalName: after.normalMap?.name, normalScale: after.normalScale.toArray(),
      tilted, pixels: normal.length / 4, brightest, flagKept: after.userData.frostBakesNormal !== undefined,
    };
    const [source] = applied.materials;
    baked.release();
    applied.release();
    return { ...result, restored: source.userData.frostBakesNormal === undefined && !source.customProgramCacheKey().includes("frost") };
  },
  async transparentShot(alpha: boolean) {
    const capture = captureSlot.current;
    if (!capture) return null;
    const png = await composeScreenshot(capture, alpha, "graphite", null);
    const bitmap = await createImageBitmap(png);
    const canvas = document.createElement("canvas");
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext("2d")!;
    context.drawImage(bitmap, 0, 0);
    const view = document.querySelector("#scene canvas") as HTMLCanvasElement;
    // The floor fills the lower corners; the box is somewhere in between.
    const corner = Array.from(context.getImageData(2, bitmap.height - 3, 1, 1).data);
    const pixels = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let opaque = 0;
    for (let at = 3; at < pixels.length; at += 4) if (pixels[at] === 255) opaque += 1;
    return { width: bitmap.width, height: bitmap.height, bufferWidth: view.width, bufferHeight: view.height, corner, opaque, total: pixels.length / 4 };
  },
};
