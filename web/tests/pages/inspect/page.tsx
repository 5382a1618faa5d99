// Test page for the inspect views: mounts the third-person view or the demo knife view against the
// fake bridge, with scripted back-end answers, and records what the views report. Built only by the
// page tests and the inspect benchmark, never part of dist/.
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { AmbientLight, PerspectiveCamera, Scene, WebGLRenderer } from "three";
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
import type { CatalogItem } from "../../../src/model/catalog/items";
import { setLanguage } from "../../../src/shared/language";
import { readModelFile, type ServerContext } from "../../../src/shared/modelCommands";
import { releaseKeptModels } from "../../../src/viewer/inspect/keptModels";
import { loadStudioModel } from "../../../src/viewer/inspect/loadStudioModel";
import { DemoKnifeView } from "../../../src/viewer/inspect/DemoKnifeView";
import { StudioModelView } from "../../../src/viewer/inspect/StudioModelView";
import type { CameraAngle } from "../../../src/viewer/inspect/viewProps";
import type { CaptureFunction } from "../../../src/viewer/models/SceneCapture";
import { disposeModel } from "../../../src/viewer/models/disposeModel";
import { assembleAccessories } from "../../../src/viewer/accessories/assembly";
import { normalizeAccessoryRecord } from "../../../src/model/accessories/record";
import { updateCharmLiquid } from "../../../src/viewer/charms/charmLiquid";
import { boxMesh, buildGlb, type GlbMesh } from "../../glb";
import { thumbnailPixels } from "../../thumbnail";

// Every draw call of every WebGL context on the page: an idle on-demand view makes none.
let draws = 0;
/** Time of the last draw of at least a million indices (the benchmark's big weapon). */
let bigDrawAt = 0;
for (const proto of [WebGL2RenderingContext.prototype, WebGLRenderingContext.prototype] as unknown as Record<string, (...args: unknown[]) => unknown>[]) {
  for (const name of ["drawElements", "drawArrays", "drawElementsInstanced", "drawArraysInstanced", "drawRangeElements"]) {
    const original = proto[name];
    if (!original) continue;
    proto[name] = function (this: unknown, ...args: unknown[]) {
      draws++;
      if (name.startsWith("drawElements") && (args[1] as number) >= 1_000_000) bigDrawAt = performance.now();
      return original.apply(this, args);
    };
  }
}

type Answer = { ok?: unknown; error?: string; raw?: ArrayBuffer | Uint8Array } | ((args: any) => Promise<unknown> | unknown);
const answers = (window as unknown as { __velmoraAnswers: Record<string, Answer> }).__velmoraAnswers;
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

export const SERVER: ServerContext = { server: "https://models.example/velmora/catalog", clientOnly: false };
const LOCAL: ServerContext = { server: null, clientOnly: false };
const serverKey = (definition: number) => `0000000000000002-e${definition}-${"ab".repeat(20)}`;

const MODEL = buildGlb({ meshes: [boxMesh("receiver", [-1, -0.3, -0.15], [1, 0.3, 0.15], "weapon body")] });
/** A weapon as blocky as the synthetic game files give, a cube, in units a hundred times larger. */
const BLOCK = buildGlb({ meshes: [boxMesh("receiver", [-50, -50, -50], [50, 50, 50], "weapon body")] });

const rifle = (definition: number): CatalogItem => ({ id: `skin-${definition}`, name: `Rifle ${definition}`, originalName: `Rifle ${definition}`, category: "rifles", defindex: definition, paintindex: 0 });

let finishHeldRead = () => {};
const heldRead = new Promise<void>((done) => (finishHeldRead = done));

/** Server models: the notice names the item; the read of `held` answers when the test says so. */
function serveFromServer(held?: number, model = MODEL) {
  answers.prepare_server_model = (args: { request: { definitionIndex: number } }) => {
    const definition = args.request.definitionIndex;
    return { ok: { key: serverKey(definition), model: "model.glb", materialNotice: `model ${definition}` } };
  };
  answers.lease_asset_cache = { ok: null };
  answers.read_local_model = async (args: { key: string }) => {
    const definition = Number(/-e(\d+)-/.exec(args.key)?.[1]);
    if (definition === held) await heldRead;
    return { raw: model };
  };
}

/** Local models whose first preparation fails with `text`. */
function failOnce(text: string) {
  let calls = 0;
  answers.prepare_local_model = () => (calls++ === 0 ? { error: text } : { ok: { key: "00112233445566ff-7-0", model: "model.glb" } });
  answers.read_local_model = { raw: MODEL };
}

interface Events {
  load: { state: string; message?: string }[];
  paint: string[];
  warning: string[];
  source: string[];
}
setLanguage("ru");

const events: Events = { load: [], paint: [], warning: [], source: [] };
const capture: { current: CaptureFunction | null } = { current: null };
/** Draw count and time when the view reported "ready". */
const readyMarks: { draws: number; at: number }[] = [];

interface Shown {
  view: "model" | "demo";
  item: CatalogItem;
  source: ServerContext;
  angle: CameraAngle;
  resetRevision: number;
  suspended: boolean;
}
let show: ((change: Partial<Shown>) => void) | null = null;

function App({ initial }: { initial: Shown }) {
  const [shown, setShown] = useState(initial);
  useEffect(() => {
    show = (change) => setShown((previous) => ({ ...previous, ...change }));
  }, []);
  const common = {
    angle: shown.angle,
    resetRevision: shown.resetRevision,
    panelOffset: 0,
    suspended: shown.suspended,
    reducedMotion: false,
    english: false,
    capture,
    onPaintStatus: (status: string) => events.paint.push(status),
  };
  if (shown.view === "demo") {
    return <DemoKnifeView {...common} finish={{ seed: 12, float: 0.05 }} onSource={(source) => events.source.push(source)} />;
  }
  return (
    <StudioModelView
      {...common}
      item={shown.item}
      finish={{ seed: 1, float: 0.1 }}
      source={shown.source}
      onLoadState={(state) => {
        events.load.push(state);
        if (state.state === "ready") readyMarks.push({ draws, at: performance.now() });
      }}
      onWarning={(text) => events.warning.push(text)}
    />
  );
}

function mount(view: "model" | "demo", scenario: "server" | "slow-first" | "fail-once" | "block", definition = 7) {
  if (scenario === "server") serveFromServer();
  if (scenario === "block") serveFromServer(undefined, BLOCK);
  if (scenario === "slow-first") serveFromServer(definition);
  if (scenario === "fail-once") failOnce("Не удалось подготовить модель: нет архива");
  const source = scenario === "fail-once" ? LOCAL : SERVER;
  createRoot(document.getElementById("scene")!).render(<App initial={{ view, item: rifle(definition), source, angle: "initial", resetRevision: 0, suspended: false }} />);
}

const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));

/** Share of the canvas's texels that are drawn (not transparent), and their mean brightness. */
async function pixels() {
  while (!capture.current) await frame();
  const data = thumbnailPixels(capture.current(false), 64);
  let drawn = 0;
  let bright = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 3] > 0) drawn++;
    if (data[i + 3] > 0 && (data[i] + data[i + 1] + data[i + 2]) / 3 > 40) bright++;
  }
  return { drawn, bright, texels: 64 * 64 };
}

/** The box of the drawn texels as fractions of the canvas (left, top, right, bottom), after this frame's camera move. */
async function drawnBounds() {
  await frame();
  while (!capture.current) await frame();
  const size = 128;
  const data = thumbnailPixels(capture.current(true), size);
  const bounds = { left: 1, top: 1, right: 0, bottom: 0 };
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      if (data[(y * size + x) * 4 + 3] === 0) continue;
      bounds.left = Math.min(bounds.left, x / size);
      bounds.top = Math.min(bounds.top, y / size);
      bounds.right = Math.max(bounds.right, (x + 1) / size);
      bounds.bottom = Math.max(bounds.bottom, (y + 1) / size);
    }
  }
  return bounds;
}

/** The count of camera placements the view has shown (each opening, angle and Reset camera). */
function placements(): number {
  return Number(document.querySelector<HTMLElement>("[data-camera-placement]")?.dataset.cameraPlacement ?? 0);
}

/** Resolves once a frame passes without a draw: the on-demand view has nothing more to move. */
async function atRest() {
  for (;;) {
    const before = draws;
    await frame();
    if (draws === before) return;
  }
}

/** Draw calls made by the page in `ms` of doing nothing. */
async function idleDraws(ms: number) {
  const before = draws;
  await sleep(ms);
  return draws - before;
}

// Benchmark (bench/inspect.mjs): model bytes to first frame, next to the glTF parse alone.

/** A weapon-like mesh of roughly `megabytes` MB: a long ribbed bar of many small quads. */
function bigWeapon(megabytes: number): Uint8Array {
  const target = megabytes * 1024 * 1024;
  // Per vertex: 12 bytes of position, 8 of UV; per quad: 4 vertices and 6 indices of 4 bytes.
  const quads = Math.floor(target / (4 * 20 + 6 * 4));
  const columns = 1024;
  const rows = Math.ceil(quads / columns);
  const positions = new Float32Array(rows * columns * 4 * 3);
  const uvs = new Float32Array(rows * columns * 4 * 2);
  const indices = new Uint32Array(rows * columns * 6);
  let p = 0;
  let u = 0;
  let n = 0;
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < columns; c++) {
      const x = (c / columns) * 2 - 1;
      const angle = (r / rows) * Math.PI * 2;
      const y = 0.1 * Math.cos(angle) + 0.01 * Math.sin(c);
      const z = 0.05 * Math.sin(angle);
      const base = p / 3;
      for (const [dx, dy] of [[0, 0], [2 / columns, 0], [2 / columns, 0.004], [0, 0.004]]) {
        positions[p++] = x + dx;
        positions[p++] = y + dy;
        positions[p++] = z;
        uvs[u++] = (x + dx + 1) / 2;
        uvs[u++] = r / rows;
      }
      indices.set([base, base + 1, base + 2, base, base + 2, base + 3], n);
      n += 6;
    }
  }
  const mesh: GlbMesh = { name: "weapon", positions, uvs, indices, material: "weapon body" };
  return buildGlb({ meshes: [mesh] });
}

async function benchFirstFrame(megabytes: number, runs: number) {
  const bytes = bigWeapon(megabytes);
  answers.prepare_local_model = { ok: { key: "00112233445566ff-7-0", model: "model.glb" } };
  answers.read_local_model = { raw: bytes };
  const roadMs: number[] = [];
  const parseMs: number[] = [];
  for (let run = 0; run < runs; run++) {
    // Peer: the bare glTF parse of the same bytes.
    const parseStart = performance.now();
    const gltf = await new GLTFLoader().parseAsync(bytes.slice().buffer, "");
    parseMs.push(performance.now() - parseStart);
    disposeModel(gltf.scene);
    // The view: bytes from the bridge, road, first frame drawn.
    const shown = await showBigWeapon();
    roadMs.push(shown.drawnMs);
    const idle = await idleDraws(1000);
    shown.root.unmount();
    // Each run opens the model for the first time.
    releaseKeptModels();
    await sleep(50);
    if (run === runs - 1) return { bytes: bytes.byteLength, roadMs, parseMs, readyMs: shown.readyMs, idleDraws: idle };
  }
  throw new Error("no runs");
}

/** Mounts the view of the benchmark's weapon and waits for its "ready" report and its first drawn frame. */
async function showBigWeapon() {
  readyMarks.length = 0;
  const root = createRoot(document.getElementById("scene")!);
  const start = performance.now();
  root.render(<App initial={{ view: "model", item: rifle(7), source: LOCAL, angle: "initial", resetRevision: 0, suspended: false }} />);
  while (readyMarks.length === 0) {
    if (performance.now() - start > 120_000) throw new Error("the view never became ready");
    await sleep(1);
  }
  const readyMs = readyMarks[0].at - start;
  // The first frame with the model: its draw may come before or after the ready report.
  while (bigDrawAt < start) {
    if (performance.now() - start > 120_000) throw new Error("the model was never drawn");
    await new Promise((done) => requestAnimationFrame(done));
  }
  return { root, readyMs, drawnMs: bigDrawAt - start };
}

/**
 * The same weapon opened for the first time, then opened again after its view went away (as when
 * the user comes back to the studio from another page): mount to first drawn frame, both times,
 * with the back-end calls the second opening made.
 */
async function benchReopen(megabytes: number, runs: number) {
  const bytes = bigWeapon(megabytes);
  answers.prepare_local_model = { ok: { key: "00112233445566ff-7-0", model: "model.glb" } };
  answers.read_local_model = { raw: bytes };
  const calls = (window as unknown as { __velmoraCalls: { name: string }[] }).__velmoraCalls;
  const firstMs: number[] = [];
  const reopenMs: number[] = [];
  let reopenCalls: string[] = [];
  for (let run = 0; run < runs; run++) {
    releaseKeptModels();
    const first = await showBigWeapon();
    firstMs.push(first.drawnMs);
    first.root.unmount();
    await sleep(50);
    const before = calls.length;
    const again = await showBigWeapon();
    reopenMs.push(again.drawnMs);
    reopenCalls = calls.slice(before).map((call) => call.name);
    again.root.unmount();
    await sleep(50);
  }
  releaseKeptModels();
  return { bytes: bytes.byteLength, firstMs, reopenMs, reopenCalls };
}

/** The fake bridge's transfer of the same bytes alone (a peer: not part of the view's work). */
async function benchTransfer(megabytes: number) {
  answers.read_local_model = { raw: bigWeapon(megabytes) };
  const start = performance.now();
  await readModelFile("00112233445566ff-7-0", "model.glb");
  return performance.now() - start;
}

/** The road alone (no canvas), for the same bytes. */
async function benchRoad(megabytes: number) {
  const bytes = bigWeapon(megabytes);
  answers.prepare_local_model = { ok: { key: "00112233445566ff-7-0", model: "model.glb" } };
  answers.read_local_model = { raw: bytes };
  const start = performance.now();
  const load = await loadStudioModel({ item: rifle(7), attempt: 0 }, { source: LOCAL });
  const ms = performance.now() - start;
  load.release();
  return ms;
}

/**
 * Five stickers and five charms assembled on the big weapon from warm answers (the sticker
 * material and charm answers already known), next to the same run's bytes to first frame.
 */
/**
 * Five stickers and five charms from warm answers (prepared files already answered: the first run
 * is not counted) onto a freshly parsed weapon already on screen, up to the first frame that draws
 * them: the assembly, the charms' first frame step and that frame's draw calls.
 */
async function benchAssembly(megabytes: number, runs: number) {
  const bytes = bigWeapon(megabytes);
  const canvas = new OffscreenCanvas(256, 256);
  const context = canvas.getContext("2d")!;
  context.fillStyle = "#d04020";
  context.fillRect(32, 32, 192, 192);
  const sticker = new Uint8Array(await (await canvas.convertToBlob({ type: "image/png" })).arrayBuffer());
  const charm = buildGlb({ meshes: [boxMesh("charm body", [-0.5, -1, -0.5], [0.5, 1, 0.5], "charm")] });
  const charmKey = "00112233445566ff-a-0123456789abcdef";
  answers.prepare_local_sticker = { ok: { key: "cd".repeat(32), model: "material", params: {}, images: { color: "color.png" } } };
  answers.read_local_sticker = { raw: sticker };
  answers.prepare_local_prop = { ok: { key: charmKey, model: "model.glb" } };
  // The assembly works on the weapon already on screen: it must never read the weapon's file again.
  let weaponReads = 0;
  answers.read_local_model = (args: { key: string }) => {
    if (args.key !== charmKey) weaponReads++;
    return { raw: args.key === charmKey ? charm : bytes };
  };
  const record = normalizeAccessoryRecord({
    stickers: [1, 2, 3, 4, 5].map((n) => ({ id: `sticker-${n}` })),
    charms: [1, 2, 3, 4, 5].map((n) => ({ id: `keychain-${n}` })),
  });
  const assemblyMs: number[] = [];
  for (let run = 0; run <= runs; run++) {
    // A new model and renderer each run: nothing worked out for an earlier run's weapon is reused.
    const gltf = await new GLTFLoader().parseAsync(bytes.slice().buffer, "");
    const view = document.createElement("canvas");
    view.width = 480;
    view.height = 320;
    const renderer = new WebGLRenderer({ canvas: view, antialias: false });
    const scene = new Scene();
    scene.add(new AmbientLight(0xffffff, 1), gltf.scene);
    const camera = new PerspectiveCamera(40, 1.5, 0.01, 20);
    camera.position.set(0, 0.4, 3);
    camera.lookAt(0, 0, 0);
    renderer.render(scene, camera);
    const gl = renderer.getContext();
    const pixel = new Uint8Array(4);
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    const start = performance.now();
    const assembly = await assembleAccessories(gltf.scene, record, LOCAL, new Map(), "weapon", 7);
    // The accessory layer's frame step, then the frame itself.
    assembly.sync();
    for (const swing of assembly.swings) swing.update(1 / 60);
    for (const model of assembly.charmModels) updateCharmLiquid(model, 0, 1 / 60);
    renderer.render(scene, camera);
    // The frame counts as the peer's does: when its draws are made (not when the GPU is done).
    if (run > 0) assemblyMs.push(performance.now() - start);
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    assembly.release();
    disposeModel(gltf.scene);
    renderer.dispose();
    renderer.forceContextLoss();
  }
  return { assemblyMs, weaponReads };
}

Object.assign(window, {
  __inspectTest: { mount, finishHeldRead: () => finishHeldRead(), show: (change: Partial<Shown>) => show?.(change), rifle, events, pixels, drawnBounds, placements, atRest, idleDraws, draws: () => draws },
  __inspectBench: { benchFirstFrame, benchReopen, benchRoad, benchTransfer, benchAssembly },
});
