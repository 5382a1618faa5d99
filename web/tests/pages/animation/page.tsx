// Test page for clip playback and the first-person view: mounts the third-person view of an agent
// or a pet, or the first-person view, against the fake bridge with small generated GLBs, and
// records what the views report. Built only by the page tests, never part of dist/.
import { useEffect, useState } from "react";
import {
  AnimationClip, AnimationMixer, Vector3, BoxGeometry, Group, LoopOnce, Mesh, MeshStandardMaterial, Object3D, PerspectiveCamera, QuaternionKeyframeTrack, VectorKeyframeTrack,
  type Material,
} from "three";
import { browserRows, searchRows } from "../../../src/main/animations/browserRows";
import { EyeGaze } from "../../../src/viewer/eyes/gaze";
import { bakeEyeMotion } from "../../../src/viewer/eyes/bakeEyeMotion";
import { rigFromBytes } from "../../../src/viewer/firstPerson/loadFirstPersonRig";
import { libraryClipFromBytes } from "../../../src/viewer/playback/loadLibraryClip";
import { GLTFExporter } from "three/examples/jsm/exporters/GLTFExporter.js";
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
import { createRoot, type Root } from "react-dom/client";
import type { CatalogItem } from "../../../src/model/catalog/items";
import { setLanguage } from "../../../src/shared/language";
import type { ServerContext } from "../../../src/shared/modelCommands";
import { FirstPersonView, type FirstPersonStatus } from "../../../src/viewer/firstPerson/FirstPersonView";
import type { FrostBrushState } from "../../../src/viewer/frost/FrostBrush";
import { frostOf, setFrostOf, strokeFrost, type FrostTarget } from "../../../src/model/frost/frostRecord";
import type { FrostStroke } from "../../../src/model/frost/frostSettings";
import { StudioModelView } from "../../../src/viewer/inspect/StudioModelView";
import { releaseKeptModels } from "../../../src/viewer/inspect/keptModels";
import type { StudioSceneStatus } from "../../../src/viewer/inspect/viewProps";
import type { ClipRequest, ClipTransport, TimelineReport } from "../../../src/viewer/playback/ClipPlayer";
import { boxMesh, buildGlb, type GlbAnimation } from "../../glb";
import { thumbnailPixels } from "../../thumbnail";
import { drawnShare } from "../../../src/viewer/firstPerson/RigSightCheck";
import type { PlacementRequest } from "../../../src/viewer/accessories/PlacementPointer";
import type { Placement } from "../../../src/model/accessories/placementRecord";
import { emptyAccessoryRecord, normalizeAccessoryRecord, type AccessoryRecord } from "../../../src/model/accessories/record";
import { meshAtPath } from "../../../src/viewer/accessories/surfaceFrame";
import type { CaptureFunction } from "../../../src/viewer/models/SceneCapture";

type Answer = { ok?: unknown; error?: string; raw?: ArrayBuffer | Uint8Array } | ((args: any) => Promise<unknown> | unknown);
const answers = (window as unknown as { __velmoraAnswers: Record<string, Answer> }).__velmoraAnswers;
const LOCAL: ServerContext = { server: null, clientOnly: false };
setLanguage("ru");

const move = (name: string, node: string, times: number[], to: number): GlbAnimation => ({
  name, node, times, values: times.flatMap((_, i) => [i === 0 ? 0 : to * (i / (times.length - 1)), 0, 0]),
});

/** An agent (or pet) with idle, reload, walk and a single-key pose. */
const FIGURE = buildGlb({
  meshes: [boxMesh("body", [-0.2, 0, -0.1], [0.2, 1.8, 0.1], "tm_body")],
  nodes: ["pelvis", "root_motion"],
  animations: [
    move("idle", "pelvis", [0, 1], 0.01),
    move("reload", "pelvis", [0, 0.4], 0.05),
    move("walk", "root_motion", [0, 0.5, 1], 1),
    { name: "pose", node: "pelvis", times: [0], values: [0, 0.1, 0] },
  ],
});
/** The figure with eyes: both eyeball bones in a box of character eye material with an embedded iris. */
const EYE = 0.6 * 0.0254;
const IRIS_PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAYAAACp8Z5+AAAAEklEQVR4nGOIspH7j4wZSBcAAI5JGzFFmrleAAAAAElFTkSuQmCC";
const EYED_FIGURE = buildGlb({
  meshes: [
    boxMesh("body", [-0.2, -1.8, -0.1], [0.2, -0.2, 0.1], "tm_body"),
    {
      // Corners within 1.6 radii of the bone, the front face at 0.9 radii.
      ...boxMesh("eyes", [-0.9 * EYE, -0.9 * EYE, -0.9 * EYE], [0.9 * EYE, 0.9 * EYE, 0.9 * EYE], "ctm_eyes"),
      materialExtras: { vmat: { ShaderName: "csgo_character.vfx", IntParams: { F_EYEBALLS: 1 }, FloatParams: {} }, velmoraEyeTexture: { index: 0 } },
    },
  ],
  nodes: ["pelvis", "root_motion", "eyeball_l", "eyeball_r"],
  animations: [move("idle", "pelvis", [0, 1], 0.01)],
  imageUris: [IRIS_PNG],
});
/** A prepared library clip on the agent's pelvis. */
const LIBRARY_CLIP = buildGlb({ meshes: [], nodes: ["pelvis"], animations: [move("clip", "pelvis", [0, 0.3], 0.02)] });
/** A viewmodel: arms, a weapon and gloves; idle, draw, reload and (optionally) inspect. */
const viewmodel = (inspect: boolean) =>
  buildGlb({
    meshes: [boxMesh("weapon_body", [-0.05, -0.05, 0.3], [0.05, 0.05, 0.6], "weapon_rif_ak47_"), boxMesh("glove_mesh", [-0.1, -0.2, 0.2], [0.1, -0.1, 0.3], "glove_sporty_")],
    nodes: ["hand_L", "hand_R", "arm_lower_L_TWIST", "arm_lower_R_TWIST1"],
    animations: [
      move("idle", "hand_L", [0, 1], 0.01),
      move("draw", "hand_R", [0, 0.3], 0.02),
      move("reload", "hand_R", [0, 0.3], 0.03),
      ...(inspect ? [move("inspect", "hand_L", [0, 0.3], 0.04)] : []),
    ],
  });

/**
 * A rig that shows nothing from its eye: unit cubes of arms, gloves and a knife of four parts in a
 * row, all around the eye point instead of in front of it.
 */
const EYE_RIG = buildGlb({
  meshes: [
    boxMesh("arms", [-0.5, -0.4, -0.5], [0.5, 0.6, 0.5], "arms"),
    boxMesh("glove_mesh", [-0.5, -0.3, -0.5], [0.5, 0.7, 0.5], "glove_fullfinger_"),
    ...[0, 1.5, 3, 4.5].map((x, part) => boxMesh(`weapon_part_${part}`, [x - 0.5, -0.5, -0.5], [x + 0.5, 0.5, 0.5], "weapon_knife_stiletto_")),
  ],
  nodes: ["hand_L", "hand_R"],
  animations: [move("idle", "hand_L", [0, 1], 0.01), move("draw", "hand_R", [0, 0.3], 0.02), move("inspect", "hand_L", [0, 0.3], 0.04)],
});

const agentItem: CatalogItem = { id: "agent-5205", name: "Agent", originalName: "Agent | Team", category: "agents", localProp: true };
const petItem: CatalogItem = { id: "pet-2", name: "Chicken", originalName: "Chicken", category: "pets", localProp: true };
const FIGURE_ANSWER = { key: "00112233445566ff-c4-0123456789abcdef", model: "model", animations: { idle: "idle", reload: "reload", walk: "walk", pose: "pose" } };

interface Events {
  scene: StudioSceneStatus[];
  playing: (string | null)[];
  timeline: (TimelineReport | null)[];
  firstPerson: FirstPersonStatus[];
}
const events: Events & { rootMotion: number[]; fov: { fov: number; aspect: number }[]; strokes: { target: FrostTarget; stroke: FrostStroke | { origin: number[] } }[] } = {
  scene: [], playing: [], timeline: [], firstPerson: [], rootMotion: [], fov: [], strokes: [],
};

// Every model a mixer animates (third-person figures and first-person rigs), and after each pose
// update where its "root_motion" node stands.
const animated = new Set<Object3D>();
const update = AnimationMixer.prototype.update;
AnimationMixer.prototype.update = function (this: AnimationMixer, delta: number) {
  const result = update.call(this, delta);
  const root = this.getRoot() as Object3D;
  animated.add(root);
  const motion = root.getObjectByName("root_motion");
  if (motion) events.rootMotion.push(motion.position.x);
  return result;
};
// The first-person canvas's camera (near 0.005): its field of view and aspect whenever applied.
const project = PerspectiveCamera.prototype.updateProjectionMatrix;
let firstPersonCamera: PerspectiveCamera | null = null;
PerspectiveCamera.prototype.updateProjectionMatrix = function (this: PerspectiveCamera) {
  if (this.near === 0.005) {
    events.fov.push({ fov: this.fov, aspect: this.aspect });
    firstPersonCamera = this;
  }
  project.call(this);
};

/** Per animated model with eyes: the gaze pivots under each eyeball and the eye material's program key. */
function eyes() {
  return [...animated]
    .filter((root) => root.getObjectByName("eyeball_l"))
    .map((root) => {
      const pivots = ["eyeball_l", "eyeball_r"].map((name) => root.getObjectByName(name)!.children.filter((child) => child.name.startsWith("VelmoraIrisGaze")).map((child) => child.name));
      const mesh = root.getObjectByName("eyes") as Mesh;
      return { pivots, key: (mesh.material as Material).customProgramCacheKey() };
    });
}

/** Visibility of the first-person rig's weapon and glove meshes. */
function rigVisibility() {
  const rig = [...animated].find((root) => root.getObjectByName("weapon_body"));
  return rig ? { weapon: rig.getObjectByName("weapon_body")!.visible, gloves: rig.getObjectByName("glove_mesh")!.visible } : null;
}

/** Where a point of a first-person rig's mesh shows on the page (the mesh's own coordinates). */
function screenPoint(name: string, local: [number, number, number]) {
  const rig = [...animated].find((node) => node.getObjectByName(name));
  const canvas = document.querySelector(".first-person-view canvas");
  if (!rig || !firstPersonCamera || !canvas) return null;
  const point = rig.getObjectByName(name)!.localToWorld(new Vector3(...local)).project(firstPersonCamera);
  const box = canvas.getBoundingClientRect();
  return { x: box.left + ((point.x + 1) / 2) * box.width, y: box.top + ((1 - point.y) / 2) * box.height };
}

/** The program key of a first-person mesh's material: frost extends it. */
function programKey(name: string) {
  const mesh = [...animated].map((node) => node.getObjectByName(name)).find(Boolean) as Mesh | undefined;
  return mesh ? (mesh.material as Material).customProgramCacheKey() : null;
}

let root: Root | null = null;
// Each mount loads its model anew: the view would otherwise take back the model it kept on leaving.
const mount = (element: React.ReactNode) => {
  root?.unmount();
  releaseKeptModels();
  root = createRoot(document.getElementById("scene")!);
  root.render(element);
};
const transport: { current: ClipTransport | null } = { current: null };
let request: ((next: ClipRequest | null) => void) | null = null;

/** Library clips: "slow" answers when released, "fail-once" fails its first preparation. */
function scriptLibrary(mode: "ready" | "slow" | "fail-once") {
  let release = () => {};
  const held = new Promise<void>((done) => (release = done));
  let prepared = 0;
  answers.prepare_local_agent_clip = async (args: { request: { clipId: string } }) => {
    prepared += 1;
    if (mode === "slow" && args.request.clipId === "clip-slow") await held;
    if (mode === "fail-once" && prepared === 1) return { error: "Не удалось подготовить анимацию: нет клипа" };
    return { ok: { key: "00112233445566ff-d1-00000000000000aa", asset: "model", clipName: "clip" } };
  };
  answers.cancel_local_agent_clip = { ok: null };
  (window as unknown as { __releaseClip: () => void }).__releaseClip = () => release();
}

function Figure({ item }: { item: CatalogItem }) {
  const [playback, setPlayback] = useState<ClipRequest | null>(null);
  useEffect(() => {
    request = setPlayback;
  }, []);
  return (
    <StudioModelView
      item={item}
      finish={{ seed: 0, float: 0.1 }}
      source={LOCAL}
      angle="initial"
      resetRevision={0}
      panelOffset={0}
      suspended={false}
      reducedMotion={false}
      english={false}
      playback={playback}
      transport={transport}
      onTimeline={(report) => events.timeline.push(report)}
      onSceneStatus={(status) => {
        events.scene.push(status);
        if (events.playing.at(-1) !== status.playing) events.playing.push(status.playing);
      }}
    />
  );
}

function mountFigure(kind: "agent" | "pet", library: "ready" | "slow" | "fail-once" = "ready", withEyes = false) {
  answers.prepare_local_agent = { ok: FIGURE_ANSWER };
  answers.prepare_local_prop = { ok: { ...FIGURE_ANSWER, key: "00112233445566ff-a-0123456789abcdef" } };
  answers.read_local_model = (args: { key: string }) => ({ raw: args.key.includes("-d1-") ? LIBRARY_CLIP : withEyes ? EYED_FIGURE : FIGURE });
  scriptLibrary(library);
  mount(<Figure item={kind === "agent" ? agentItem : petItem} />);
}

/** A charm for the gloves: a small box. */
const CHARM = buildGlb({ meshes: [boxMesh("charm body", [-0.5, -1, -0.5], [0.5, 1, 0.5], "charm")] });
const GLOVE_CHARMS = normalizeAccessoryRecord({ charms: [{ id: "keychain-1" }] });
const picks: Placement[] = [];

/** A charm being placed on the gloves: its picks are recorded. */
const glovePlacement: PlacementRequest = {
  surface: "gloves", kind: "charm", slot: 0, point: null, rotation: 0, interaction: "move", randomRequest: 0, scale: 1,
  onPick: (placement) => picks.push(placement),
  onApply: () => {},
};

/** Where the charm being placed hangs and what the latest pick's anchor names, in the rig. */
function glovePlacementState() {
  const rig = [...animated].find((root) => root.getObjectByName("weapon_body"));
  const mount = rig?.getObjectByName("Charm mount 1");
  const marker = rig?.getObjectByName("Placement marker");
  const pick = picks.at(-1);
  if (!rig || !mount || !pick) return null;
  const anchored = pick.surface ? meshAtPath(rig, pick.surface.mesh) : null;
  return {
    anchoredOn: anchored?.name ?? null,
    mount: mount.getWorldPosition(new Vector3()).toArray(),
    point: new Vector3(...pick.point).applyMatrix4(rig.matrixWorld).toArray(),
    marker: marker?.visible ?? false,
    hand: rig.getObjectByName("hand_L")!.position.x,
  };
}

/** The first-person canvas's capture function. */
const firstPersonCapture: { current: CaptureFunction | null } = { current: null };

/** Share of the first-person canvas that the rig covers (no floor, no background). */
async function firstPersonCoverage() {
  while (!firstPersonCapture.current) await new Promise((done) => requestAnimationFrame(done));
  return drawnShare(thumbnailPixels(firstPersonCapture.current(true), 64));
}

function FirstPerson({ glove, hidden: initialHidden, placing = false, weapon }: { glove: boolean; hidden: boolean; placing?: boolean; weapon?: [number, number] }) {
  const [state, setState] = useState({ inspect: glove ? 1 : 0, hidden: initialHidden, animation: null as { action: string; serial: number } | null });
  const [brush, setBrush] = useState<FrostBrushState | null>(null);
  const [records, setRecords] = useState<{ weapon: AccessoryRecord; gloves: AccessoryRecord }>({ weapon: emptyAccessoryRecord(), gloves: emptyAccessoryRecord() });
  useEffect(() => {
    (window as unknown as { __firstPerson: unknown }).__firstPerson = {
      brush: (surface: "weapon" | "gloves" | null) => setBrush(surface ? { target: { surface }, radius: 0.16, erase: false } : null),
      inspect: () => setState((now) => ({ ...now, inspect: now.inspect + 1 })),
      hide: (hidden: boolean) => setState((now) => ({ ...now, hidden })),
      play: (action: string) => setState((now) => ({ ...now, animation: { action, serial: (now.animation?.serial ?? 0) + 1 } })),
    };
  }, []);
  return (
    <FirstPersonView
      definitionIndex={weapon?.[0] ?? (glove ? 522 : 7)}
      paintIndex={weapon?.[1] ?? 0}
      capture={firstPersonCapture}
      gloveDefinitionIndex={glove ? 5031 : null}
      glovePaintIndex={glove ? 1398 : null}
      weaponFinish={{ seed: 0, float: 0.1 }}
      gloveFinish={{ seed: 0, float: 0.1 }}
      gloveInspection={glove}
      weaponHidden={state.hidden}
      inspect={state.inspect}
      animation={state.animation}
      resetRevision={0}
      panelOffset={0}
      suspended={false}
      reducedMotion={false}
      source={LOCAL}
      onStatus={(status) => events.firstPerson.push(status)}
      placing={placing}
      glovePlacement={placing ? glovePlacement : null}
      craft={placing ? undefined : records.weapon}
      gloveCraft={placing ? GLOVE_CHARMS : records.gloves}
      frostBrush={brush}
      onFrostStroke={(target, stroke) => {
        events.strokes.push({ target, stroke });
        const surface = target.surface as "weapon" | "gloves";
        setRecords((now) => ({ ...now, [surface]: setFrostOf(now[surface], target, strokeFrost(frostOf(now[surface], target.slot), stroke)) }));
      }}
    />
  );
}

function mountFirstPerson(options: { glove: boolean; inspect: boolean; cameraFov?: number; key?: string; notGlb?: boolean; placing?: boolean; eyeRig?: boolean; weapon?: [number, number] }) {
  answers.prepare_local_viewmodel = {
    ok: {
      key: options.key ?? "00112233445566ff-b1-7-0-0-0", model: "model", idleClip: "idle", inspectClip: "inspect", drawClip: "draw", reloadClip: "reload",
      ...(options.cameraFov ? { cameraFov: options.cameraFov } : {}),
    },
  };
  answers.lease_asset_cache = { ok: null };
  const rig = options.notGlb ? new TextEncoder().encode("not a model file") : options.eyeRig ? EYE_RIG : viewmodel(options.inspect);
  answers.prepare_local_prop = { ok: { key: "00112233445566ff-a-0123456789abcdef", model: "model.glb" } };
  answers.read_local_model = (args: { key: string }) => ({ raw: args.key.startsWith("00112233445566ff-a-") ? CHARM : rig });
  mount(<FirstPerson glove={options.glove} hidden={false} placing={options.placing} weapon={options.weapon} />);
}

Object.assign(window, {
  __animationTest: {
    mountFigure,
    mountFirstPerson,
    firstPersonCoverage,
    unmount: () => {
      root?.unmount();
      root = null;
    },
    resize: (width: number, height: number) => Object.assign(document.getElementById("scene")!.style, { width: `${width}px`, height: `${height}px` }),
    eyes,
    rigVisibility,
    glovePlacementState,
    screenPoint,
    programKey,
    frostBrush: (surface: "weapon" | "gloves" | null) => (window as unknown as { __firstPerson: { brush: (surface: string | null) => void } }).__firstPerson.brush(surface),
    hideWeapon: (hidden: boolean) => (window as unknown as { __firstPerson: { hide: (hidden: boolean) => void } }).__firstPerson.hide(hidden),
    request: (next: ClipRequest | null) => request?.(next),
    setPaused: (serial: number, paused: boolean) => transport.current?.setPaused(serial, paused),
    seek: (serial: number, time: number) => transport.current?.seek(serial, time),
    events,
  },
});

// Benchmarks (bench/animations.mjs): peers measured in the same page, same inputs.

/** One keystroke's search over 20,000 rows, next to a bare `includes` scan of the same texts. */
function benchSearch(runs: number) {
  const context = { english: true, heldDefinition: 7, heldFamily: "rifle" as const, weaponNames: new Map([[7, "AK-47"]]) };
  const clips = Array.from({ length: 20_000 }, (_, i) => ({
    id: `clip-${i.toString(16).padStart(16, "0")}`,
    path: `animation/anims/world/rifle/rifle_${i % 97}/${["idle", "walk", "reload", "run_n", "jump"][i % 5]}_${i}.vnmclip_c`,
    label: `clip ${i}`,
    group: ["world", "ui", "other"][i % 3],
    category: ["rifle", "main_menu", "reload"][i % 3],
    weaponDefinitionIndexes: [7],
  }));
  const rows = browserRows([], clips, context);
  const texts = rows.map((row) => row.search);
  const searchMs: number[] = [];
  const peerMs: number[] = [];
  for (let run = 0; run < runs; run++) {
    let start = performance.now();
    const found = searchRows(rows, null, "reload 4");
    searchMs.push(performance.now() - start);
    start = performance.now();
    let count = 0;
    for (const text of texts) if (text.includes("reload") && text.includes("4")) count++;
    peerMs.push(performance.now() - start);
    if (found.length !== count) throw new Error(`search found ${found.length}, the scan ${count}`);
  }
  return { searchMs, peerMs };
}

/** A player frame with gaze on an 80-bone figure, next to `AnimationMixer.update` alone. */
function benchFrame(frames: number) {
  const root = new Group();
  let parent: Object3D = root;
  const names: string[] = [];
  for (let i = 0; i < 80; i++) {
    const bone = new Object3D();
    bone.name = i === 40 ? "eyeball_l" : i === 41 ? "eyeball_r" : `bone_${i}`;
    names.push(bone.name);
    parent.add(bone);
    parent = i % 8 === 7 ? root : bone;
  }
  for (const side of ["l", "r"]) {
    const pivot = new Object3D();
    pivot.name = `VelmoraIrisGaze_${side}`;
    root.getObjectByName(`eyeball_${side}`)!.add(pivot);
  }
  const times = [0, 0.5, 1, 1.5, 2];
  const tracks = names.map((name) => new QuaternionKeyframeTrack(`${name}.quaternion`, times, times.flatMap((t) => [0, Math.sin(t) * 0.1, 0, Math.cos(t * 0.1)])));
  const clip = new AnimationClip("idle", 2, tracks);
  const measure = (withGaze: boolean) => {
    const mixer = new AnimationMixer(root);
    mixer.clipAction(clip).play();
    const gaze = EyeGaze(root);
    const start = performance.now();
    for (let i = 0; i < frames; i++) {
      mixer.update(1 / 60);
      if (withGaze) gaze.sample(mixer.time % 2, clip);
    }
    mixer.stopAllAction();
    return (performance.now() - start) / frames;
  };
  const player: number[] = [];
  const mixer: number[] = [];
  for (let run = 0; run < 7; run++) {
    player.push(measure(true));
    mixer.push(measure(false));
  }
  const median = (values: number[]) => [...values].sort((x, y) => x - y)[3];
  return { playerMs: median(player), mixerMs: median(mixer) };
}

/** A chain-and-fan skeleton of `count` nodes with the two eyeballs among them. */
function skeleton(count: number): { root: Group; names: string[] } {
  const root = new Group();
  let parent: Object3D = root;
  const names: string[] = [];
  for (let i = 0; i < count; i++) {
    const bone = new Object3D();
    bone.name = i === 40 ? "eyeball_l" : i === 41 ? "eyeball_r" : `bone_${i}`;
    names.push(bone.name);
    parent.add(bone);
    parent = i % 8 === 7 ? root : bone;
  }
  return { root, names };
}

/** Rotation and translation keys at 60 per second on every named node. */
function keyedClip(name: string, names: string[], seconds: number): AnimationClip {
  const times = Array.from({ length: Math.round(seconds * 60) + 1 }, (_, k) => k / 60);
  const tracks = names.flatMap((node, n) => [
    new QuaternionKeyframeTrack(`${node}.quaternion`, times, times.flatMap((t) => {
      const half = 0.1 * Math.sin(t + n);
      return [0, Math.sin(half), 0, Math.cos(half)];
    })),
    new VectorKeyframeTrack(`${node}.position`, times, times.flatMap((t) => [0.01 * Math.sin(t * 3 + n), 0.1, 0])),
  ]);
  return new AnimationClip(name, seconds, tracks);
}

async function glbOf(scene: Object3D, animations: AnimationClip[]): Promise<ArrayBuffer> {
  return (await new GLTFExporter().parseAsync(scene, { binary: true, animations })) as ArrayBuffer;
}

const bareParse = (bytes: ArrayBuffer) => new GLTFLoader().parseAsync(bytes.slice(0), "");

/** A library clip GLB of about 5 MB to a playing clip, next to its bare glTF parse. */
async function benchClip(runs: number) {
  const { root, names } = skeleton(80);
  const bytes = await glbOf(root, [keyedClip("clip", names, 28)]);
  const clipMs: number[] = [];
  const parseMs: number[] = [];
  for (let run = 0; run < runs; run++) {
    let start = performance.now();
    const entry = await libraryClipFromBytes(bytes.slice(0), "clip", root, "clip-0");
    const mixer = new AnimationMixer(root);
    mixer.clipAction(entry.clip).play();
    mixer.update(0);
    clipMs.push(performance.now() - start);
    mixer.stopAllAction();
    mixer.uncacheRoot(root);
    start = performance.now();
    await bareParse(bytes);
    parseMs.push(performance.now() - start);
  }
  return { bytes: bytes.byteLength, clipMs, parseMs };
}

/** Viewmodel bytes to the rig's first posed frame (drawing excluded), next to the bare glTF parse of the same bytes. */
async function benchViewmodel(runs: number) {
  const { root, names } = skeleton(60);
  const weapon = new Group();
  weapon.name = "VelmoraWeapon";
  const gloves = new Group();
  gloves.name = "VelmoraGloves";
  weapon.add(new Mesh(new BoxGeometry(0.1, 0.1, 0.6, 60, 60, 120), new MeshStandardMaterial({ name: "weapon_rif_ak47" })));
  gloves.add(new Mesh(new BoxGeometry(0.2, 0.1, 0.1, 80, 40, 40), new MeshStandardMaterial({ name: "glove_sporty" })));
  const arms = new Mesh(new BoxGeometry(0.1, 0.6, 0.1, 40, 120, 40), new MeshStandardMaterial({ name: "bare_arm_skin" }));
  root.add(weapon, gloves, arms);
  const clips = ["idle", "inspect", "draw", "reload"].map((name) => keyedClip(name, names, name === "inspect" ? 6 : 2));
  const bytes = await glbOf(root, clips);
  const answer = { key: "00112233445566ff-b1-7-0-0-0", model: "model", idleClip: "idle", inspectClip: "inspect", drawClip: "draw", reloadClip: "reload" };
  const rigMs: number[] = [];
  const parseMs: number[] = [];
  for (let run = 0; run < runs; run++) {
    let start = performance.now();
    const rig = await rigFromBytes(bytes.slice(0), answer, { ...answer }, false);
    const mixer = new AnimationMixer(rig.model);
    mixer.clipAction(rig.idle!).play();
    mixer.update(0);
    rig.model.updateMatrixWorld(true);
    rigMs.push(performance.now() - start);
    mixer.stopAllAction();
    start = performance.now();
    await bareParse(bytes);
    parseMs.push(performance.now() - start);
  }
  return { bytes: bytes.byteLength, rigMs, parseMs };
}

/** `bakeEyeMotion` of a 10 s clip, next to the same 60 fps sampling without the gaze. */
async function benchEyeBake(runs: number) {
  const { root, names } = skeleton(80);
  for (const side of ["l", "r"]) {
    const pivot = new Object3D();
    pivot.name = `VelmoraIrisGaze_${side}`;
    root.getObjectByName(`eyeball_${side}`)!.add(pivot);
  }
  const clip = keyedClip("idle", names.filter((name) => !name.startsWith("eyeball")), 10);
  const pivots = ["l", "r"].map((side) => root.getObjectByName(`VelmoraIrisGaze_${side}`)!);
  const sampleOnly = async () => {
    const mixer = new AnimationMixer(root);
    const action = mixer.clipAction(clip);
    action.setLoop(LoopOnce, 1);
    action.clampWhenFinished = true;
    action.play();
    const times: number[] = [];
    const values: number[][] = pivots.map(() => []);
    const frames = Math.ceil(clip.duration * 60) + 1;
    for (let k = 0; k < frames; k++) {
      const time = Math.min(k / 60, clip.duration);
      mixer.setTime(time);
      times.push(time);
      pivots.forEach((pivot, i) => values[i].push(pivot.quaternion.x, pivot.quaternion.y, pivot.quaternion.z, pivot.quaternion.w));
      if ((k + 1) % 120 === 0) await new Promise<void>((done) => setTimeout(done, 0));
    }
    mixer.stopAllAction();
    mixer.uncacheRoot(root);
    return new AnimationClip(clip.name, clip.duration, [...clip.tracks, ...pivots.map((pivot, i) => new QuaternionKeyframeTrack(`${pivot.uuid}.quaternion`, times, values[i]))]);
  };
  const bakeMs: number[] = [];
  const sampleMs: number[] = [];
  for (let run = 0; run < runs; run++) {
    let start = performance.now();
    const baked = await bakeEyeMotion(root, clip);
    bakeMs.push(performance.now() - start);
    start = performance.now();
    const sampled = await sampleOnly();
    sampleMs.push(performance.now() - start);
    if (baked.tracks.length !== sampled.tracks.length) throw new Error("the bake and the sampling made different tracks");
  }
  return { bakeMs, sampleMs };
}

Object.assign(window, { __animationBench: { benchSearch, benchFrame, benchClip, benchViewmodel, benchEyeBake } });
