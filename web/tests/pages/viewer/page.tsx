// Test page for the 3D view's materials: shader compilation, pixel probes on a flat UV quad and
// the lit, painted demo knife. Built only by the page tests, never part of dist/.
import { Canvas } from "@react-three/fiber";
import { useEffect, useState, type RefObject } from "react";
import { createRoot } from "react-dom/client";
import {
  AmbientLight,
  Color,
  DataArrayTexture,
  DataTexture,
  LinearSRGBColorSpace,
  Mesh,
  MeshStandardMaterial,
  NoToneMapping,
  OrthographicCamera,
  PlaneGeometry,
  RGBAFormat,
  SRGBColorSpace,
  Scene,
  WebGLRenderer,
  type Group,
} from "three";
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
import { applyFinishToModel } from "../../../src/viewer/finish/applyFinish";
import { BlackPearlPainter } from "../../../src/viewer/finish/blackPearl";
import type { FinishSource } from "../../../src/viewer/finish/finishImages";
import { applyFinishSeedAndWear } from "../../../src/viewer/finish/finishPlacement";
import { buildFinishRecipe } from "../../../src/viewer/finish/finishRecipe";
import { loadFinishTextures, type FinishTextures } from "../../../src/viewer/finish/finishTextures";
import { buildFinishUniforms } from "../../../src/viewer/finish/finishUniforms";
import { readMaterialParameters } from "../../../src/viewer/finish/materialParameters";
import { ENVIRONMENT_HEIGHT, ENVIRONMENT_WIDTH, buildStudioEnvironment } from "../../../src/viewer/studio/studioLight";
import { FINISH_TEXTURES_MISSING, paintModelForExport } from "../../../src/viewer/finish/FinishPainter";
import { demoAssetsFolder, loadDemoModel, loadDemoModels, readDemoModelEntry, type DemoModel } from "../../../src/viewer/models/demoModels";
import { SceneCapture, type CaptureFunction } from "../../../src/viewer/models/SceneCapture";
import { BloomComposer } from "../../../src/viewer/studio/BloomComposer";
import { StudioEnvironment } from "../../../src/viewer/studio/StudioEnvironment";
import { StudioFloor } from "../../../src/viewer/studio/StudioFloor";
import { thumbnailPixels } from "../../thumbnail";

type Rgba = [number, number, number, number];

function solid(rgba: Rgba, srgb = false): DataTexture {
  const texture = new DataTexture(new Uint8Array([...rgba, ...rgba, ...rgba, ...rgba]), 2, 2, RGBAFormat);
  texture.colorSpace = srgb ? SRGBColorSpace : LinearSRGBColorSpace;
  texture.needsUpdate = true;
  return texture;
}

function surfaces(): DataArrayTexture {
  const layers = 8;
  const texture = new DataArrayTexture(new Uint8Array(2 * 2 * 4 * layers).fill(128), 2, 2, layers);
  texture.colorSpace = SRGBColorSpace;
  texture.needsUpdate = true;
  return texture;
}

/** A finish case: the material text and the textures it is given by slot. */
interface FinishCase {
  source: FinishSource;
  textures: () => FinishTextures;
  wear?: number;
}

const WEAPON_TEXTURES = (): FinishTextures => ({
  pattern: solid([200, 100, 50, 255]),
  regions: solid([255, 0, 0, 255]),
  cavity: solid([255, 255, 255, 255]),
  wear: solid([90, 90, 90, 255]),
  paintRoughness: solid([100, 100, 100, 255]),
  paintMetalness: solid([0, 0, 0, 255]),
  paintEffects: solid([255, 255, 255, 255]),
});

const weapon = (style: number, extra = ""): FinishSource => ({ vmat: `"F_PAINT_STYLE" "${style}"\n${extra}`, images: {}, style: style + 1 });
const legacyGlove: FinishSource = { vmat: '"shader" "csgo_customglove.vfx"\n"F_PATTERN" "1"', images: {}, style: null };
const modernGlove: FinishSource = {
  vmat: '"shader" "csgo_customglove.vfx"\n"TextureObjectMaterialId" "ids.vtex"\n"TextureSurfaceAlbedo1" "cloth.vtex"\n"g_vId2Color" "[0.5 0.25 0.75]"',
  images: { "paint/ids.png": "ids", "paint/cloth.png": "cloth" },
  style: null,
};

/** Every shader variant the finish can compile to. */
const COMPILE_CASES: Record<string, FinishCase> = {
  ...Object.fromEntries(
    [0, 1, 2, 3, 4, 5, 6, 7, 8, 9].map((style) => [`weapon style ${style}`, { source: weapon(style), textures: WEAPON_TEXTURES }]),
  ),
  "weapon style 12": { source: { vmat: 'include "x/so_extended_template.vmat"\n"g_bUseOverlay" "1"', images: {}, style: 1 }, textures: WEAPON_TEXTURES },
  "weapon with pearlescence and glitter": {
    source: weapon(6, '"g_flPearlescentScale" "4"\n"g_fGlitterIntensity" "0.5"\n"TexturePearlescenceMask" "fx.vtex"'),
    textures: WEAPON_TEXTURES,
  },
  "weapon style 5 fade ramp": {
    source: { ...weapon(5, '"TexturePattern" "materials/anodized_air/fade_a.vtex"'), inputs: '"TexturePosition1" "models/knife/a_pos.vtex"' },
    textures: WEAPON_TEXTURES,
  },
  anodized: {
    source: {
      vmat: '"F_PAINT_STYLE" "4"\n"g_tPattern" "p.vtex"\n"TextureMasks1" "m.vtex"\n"TextureWear" "w.vtex"',
      inputs: '"TextureAmbientOcclusion1" "c.vtex"',
      images: { "paint/p.png": "p", "paint/m.png": "m", "paint/w.png": "w", "inputs/c.png": "c" },
      style: 5,
    },
    textures: () => ({ ...WEAPON_TEXTURES(), stock: solid([120, 120, 120, 255], true), grunge: solid([90, 70, 50, 255], true) }),
  },
  "legacy glove": {
    source: legacyGlove,
    textures: () => ({ regions: solid([255, 0, 0, 255]), pattern: solid([80, 160, 40, 255]), detail1: solid([200, 180, 90, 255]), wear: solid([128, 128, 128, 128]) }),
    wear: 0.5,
  },
  "modern glove with surfaces": {
    source: modernGlove,
    textures: () => ({ regions: solid([255, 0, 0, 255]), gloveSurfaces: surfaces() }),
    wear: 0.5,
  },
  "modern glove without surfaces": {
    source: { ...modernGlove, images: {} },
    textures: () => ({ regions: solid([255, 0, 0, 255]) }),
  },
};

const BASE_COLOUR = new Color(0.1, 0.2, 0.3);

/** Probe cases: the flat quad's colour is hand-derived in the test. */
const PROBE_CASES: Record<string, FinishCase> = {
  "style 0 regions red → palette 1": {
    source: weapon(0, '"g_vColor1" "[0.5 0.25 0.75]"'),
    textures: () => ({ regions: solid([255, 0, 0, 255]) }),
  },
  "style 6 custom paint": { source: weapon(6), textures: () => ({ pattern: solid([200, 100, 50, 255], true) }) },
  "style 6 art alpha 196 removes the paint": { source: weapon(6), textures: () => ({ pattern: solid([200, 100, 50, 196], true) }), wear: 0 },
  "style 3 full metal": { source: weapon(3), textures: () => ({}) },
  "modern glove slot 1": { source: { ...modernGlove, images: {} }, textures: () => ({ regions: solid([255, 0, 0, 255]) }) },
  "no finish": { source: weapon(6), textures: () => ({}) },
  "legacy glove slot 0 at wear 0": {
    source: { vmat: '"shader" "csgo_customglove.vfx"\n"g_vColorTint1" "[0.5 0.5 0.5]"', images: {}, style: null },
    textures: () => ({ regions: solid([0, 0, 0, 0]) }),
  },
};

const SIZE = 32;
const renderer = new WebGLRenderer({ antialias: false, preserveDrawingBuffer: true });
renderer.setSize(SIZE, SIZE);
renderer.outputColorSpace = LinearSRGBColorSpace;
renderer.toneMapping = NoToneMapping;
const shaderErrors: string[] = [];
renderer.debug.onShaderError = (_gl, _program, vertex, fragment) => {
  shaderErrors.push(`${_gl.getShaderInfoLog(vertex) ?? ""}${_gl.getShaderInfoLog(fragment) ?? ""}`.trim() || "shader error");
};

function quadScene(finish: FinishCase, seed = 7) {
  const scene = new Scene();
  // Ambient π makes the lit colour of a dielectric equal its albedo.
  scene.add(new AmbientLight(0xffffff, Math.PI));
  const material = new MeshStandardMaterial({ color: BASE_COLOUR, metalness: 0, roughness: 1 });
  const mesh = new Mesh(new PlaneGeometry(2, 2), material);
  scene.add(mesh);
  const recipe = buildFinishRecipe(finish.source);
  const textures = finish.textures();
  const built = buildFinishUniforms(recipe, textures);
  applyFinishSeedAndWear(recipe, textures, built.uniforms, seed, finish.wear ?? 0);
  const applied = applyFinishToModel(mesh, recipe, textures, built.uniforms);
  const camera = new OrthographicCamera(-1, 1, 1, -1, 0.1, 10);
  camera.position.z = 1;
  return { scene, camera, applied };
}

function compileAll(): Record<string, { painted: number; errors: string[] }> {
  const result: Record<string, { painted: number; errors: string[] }> = {};
  for (const [name, finish] of Object.entries(COMPILE_CASES)) {
    shaderErrors.length = 0;
    const { scene, camera, applied } = quadScene(finish);
    renderer.render(scene, camera);
    result[name] = { painted: applied.materials.length, errors: [...shaderErrors] };
  }
  return result;
}

function probe(name: string): number[] {
  const { scene, camera } = quadScene(PROBE_CASES[name]);
  renderer.render(scene, camera);
  const gl = renderer.getContext();
  const pixel = new Uint8Array(4);
  gl.readPixels(SIZE / 2, SIZE / 2, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
  return Array.from(pixel.slice(0, 3), (v) => v / 255);
}

async function incompleteFinish() {
  const source: FinishSource = {
    vmat: '"F_PAINT_STYLE" "6"\n"g_tPattern" "art.vtex"\n"TextureMasks1" "masks.vtex"',
    images: { "paint/art.png": "art", "paint/masks.png": "masks" },
    style: 7,
  };
  const png = new Uint8Array(await (await fetch("/assets/black-pearl/pattern.png")).arrayBuffer());
  const read = async (asset: string) => {
    if (asset === "masks") throw new Error("gone");
    return png;
  };
  const set = await loadFinishTextures(buildFinishRecipe(source), read, false);
  const loaded = Object.keys(set.textures).sort();
  set.dispose();
  const model = new Mesh(new PlaneGeometry(1, 1), new MeshStandardMaterial());
  const exported = await paintModelForExport(model, source, 1, 0, read).then(
    () => "painted",
    (error: Error) => error.message,
  );
  return { complete: set.complete, loaded, exported, expected: FINISH_TEXTURES_MISSING };
}

/** The carried demo models as `useDemoModels` loads them. */
async function demoModels() {
  const result = await loadDemoModels(demoAssetsFolder(), new AbortController().signal, () => {});
  const describe = (model: DemoModel | undefined) => {
    if (!model) return null;
    const meshes: string[] = [];
    const materials = new Set<string>();
    model.model.traverse((node) => {
      const mesh = node as Mesh;
      if (!mesh.isMesh) return;
      meshes.push(mesh.name);
      materials.add((mesh.material as MeshStandardMaterial).name);
    });
    return { meshes: meshes.sort(), materials: [...materials].sort(), clip: model.clip?.name ?? null, idle: model.idle?.name ?? null, rotation: model.rotation ?? null };
  };
  return { source: result.source, issue: result.issue ?? null, knife: describe(result.knife), firstPerson: describe(result.firstPerson) };
}

// The lit demo knife, mounted with the studio components.
function KnifeView({ model, painted, capture, onStatus }: { model: Group; painted: boolean; capture: RefObject<CaptureFunction | null>; onStatus: (s: string) => void }) {
  return (
    <Canvas
      frameloop="always"
      gl={{ preserveDrawingBuffer: true, antialias: false }}
      camera={{ position: [0, 0.05, 0.42], fov: 40 }}
      onCreated={(state) => state.camera.lookAt(0, 0.05, 0)}
    >
      <color attach="background" args={["#101218"]} />
      <StudioEnvironment />
      <BloomComposer intensity={100} />
      <StudioFloor floor={-0.12} />
      <primitive object={model} />
      {painted && <BlackPearlPainter assets={demoAssetsFolder()} knife={model} seed={12} wear={0.05} onStatus={onStatus} />}
      <SceneCapture capture={capture} />
    </Canvas>
  );
}

let knife: DemoModel | null = null;
const capture: { current: CaptureFunction | null } = { current: null };
let setPainted: ((value: boolean) => void) | null = null;
let lastStatus = "none";

function App({ model }: { model: Group }) {
  const [painted, setState] = useState(false);
  useEffect(() => {
    setPainted = setState;
  }, []);
  return <KnifeView model={model} painted={painted} capture={capture} onStatus={(status) => (lastStatus = status)} />;
}

const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));

/** Renders the knife (painted or not) and returns a 32 × 32 grey thumbnail of the view. */
async function renderKnife(painted: boolean) {
  if (!knife) {
    const entry = readDemoModelEntry({ url: "./stiletto.glb", rotation: [0, 0.75, -0.45] })!;
    knife = await loadDemoModel(new GLTFLoader(), entry, demoAssetsFolder());
    knife.model.rotation.set(...entry.rotation!);
    createRoot(document.getElementById("scene")!).render(<App model={knife.model} />);
  }
  while (!capture.current || !setPainted) await frame();
  setPainted(painted);
  const started = performance.now();
  while (painted && lastStatus !== "painted" && performance.now() - started < 10_000) await frame();
  for (let i = 0; i < 4; i++) await frame();
  const data = thumbnailPixels(capture.current!(false), 32);
  const grey: number[] = [];
  for (let i = 0; i < data.length; i += 4) grey.push(Math.round((data[i] + data[i + 1] + data[i + 2]) / 3));
  return { status: painted ? lastStatus : "unpainted", grey };
}

// Benchmarks (bench/materials.mjs): each figure is measured next to a peer in the same run.

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function timeRuns(run: () => void, runs = 7): number {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const started = performance.now();
    run();
    times.push(performance.now() - started);
  }
  return median(times);
}

function materialText(bytes: number): { text: string; json: string } {
  const lines: string[] = [];
  const entries: Record<string, string> = {};
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const line =
      i % 3 === 0
        ? `\t"g_flParameter${i}" "${(i * 0.37).toFixed(3)}"`
        : `\t{\n\t\tm_strName = "g_vBlock${i}"\n\t\tm_flValueFloatX = ${i}.5\n\t\tm_flValueFloatY = -${i}.25\n\t}`;
    lines.push(line);
    if (i % 3 === 0) entries[`g_flParameter${i}`] = (i * 0.37).toFixed(3);
    else entries[`g_vBlock${i}`] = `[${i}.5 -${i}.25]`;
    size += line.length + 1;
  }
  return { text: lines.join("\n"), json: JSON.stringify(entries) };
}

function benchParse(bytes: number) {
  const { text, json } = materialText(bytes);
  const parse = timeRuns(() => readMaterialParameters(text));
  const peer = timeRuns(() => JSON.parse(json));
  return { bytes: text.length, parseMs: parse, jsonParseMs: peer, jsonBytes: json.length };
}

function benchEnvironment() {
  const build = timeRuns(() => buildStudioEnvironment().dispose(), 5);
  const data = new Float32Array(ENVIRONMENT_WIDTH * ENVIRONMENT_HEIGHT * 4);
  // Peer: one sine per texel channel over the same buffer.
  const peer = timeRuns(() => {
    for (let i = 0; i < data.length; i++) data[i] = Math.sin(i);
  }, 5);
  return { buildMs: build, sineFillMs: peer };
}

async function benchPaint(assets: Record<string, string>) {
  const source: FinishSource = {
    vmat: '"F_PAINT_STYLE" "6"\n"g_tPattern" "art.vtex"\n"TextureMasks1" "masks.vtex"\n"TextureWear" "wear.vtex"\n"g_tPaintRoughness" "rough.vtex"',
    inputs: '"TextureAmbientOcclusion1" "ao.vtex"',
    images: { "paint/art.png": "art", "paint/masks.png": "masks", "paint/wear.png": "wear", "paint/rough.png": "rough", "inputs/ao.png": "ao" },
    style: 7,
  };
  const bytes: Record<string, Uint8Array> = {};
  for (const [asset, url] of Object.entries(assets)) bytes[asset] = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const read = async (asset: string) => bytes[asset];
  const scene = new Scene();
  const mesh = new Mesh(new PlaneGeometry(2, 2), new MeshStandardMaterial());
  scene.add(mesh);
  const camera = new OrthographicCamera(-1, 1, 1, -1, 0.1, 10);
  camera.position.z = 1;
  const started = performance.now();
  const recipe = buildFinishRecipe(source);
  const set = await loadFinishTextures(recipe, read, true);
  const built = buildFinishUniforms(recipe, set.textures);
  applyFinishSeedAndWear(recipe, set.textures, built.uniforms, 5, 0.2);
  const applied = applyFinishToModel(mesh, recipe, set.textures, built.uniforms);
  renderer.render(scene, camera);
  renderer.getContext().finish();
  const paintedMs = performance.now() - started;
  applied.restore();
  built.dispose();
  set.dispose();
  // Peer: decoding the same images alone.
  const decodeStarted = performance.now();
  const images = await Promise.all(Object.values(bytes).map((data) => createImageBitmap(new Blob([data as Uint8Array<ArrayBuffer>]))));
  const decodeMs = performance.now() - decodeStarted;
  images.forEach((image) => image.close());
  return { paintedMs, decodeMs, painted: applied.materials.length, complete: set.complete };
}

Object.assign(window, {
  __viewerTest: { compileAll, probe, renderKnife, incompleteFinish, demoModels },
  __viewerBench: { benchParse, benchEnvironment, benchPaint },
});
