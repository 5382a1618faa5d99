// Test page for clip playback and the first-person view: mounts the third-person view of an agent
// or a pet, or the first-person view, against the fake bridge with small generated GLBs, and
// records what the views report. Built only by the page tests, never part of dist/.
import { useEffect, useState } from "react";
import { AnimationClip, AnimationMixer, Group, Object3D, QuaternionKeyframeTrack } from "three";
import { browserRows, searchRows } from "../../../src/main/animations/browserRows";
import { EyeGaze } from "../../../src/viewer/eyes/gaze";
import { createRoot } from "react-dom/client";
import type { CatalogItem } from "../../../src/main/catalog/items";
import { setLanguage } from "../../../src/shared/language";
import type { ServerContext } from "../../../src/shared/modelCommands";
import { FirstPersonView, type FirstPersonStatus } from "../../../src/viewer/firstPerson/FirstPersonView";
import { StudioModelView } from "../../../src/viewer/inspect/StudioModelView";
import type { StudioSceneStatus } from "../../../src/viewer/inspect/viewProps";
import type { ClipRequest, ClipTransport, TimelineReport } from "../../../src/viewer/playback/ClipPlayer";
import { boxMesh, buildGlb, type GlbAnimation } from "../../glb";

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

const agentItem: CatalogItem = { id: "agent-5205", name: "Agent", originalName: "Agent | Team", category: "agents", localProp: true };
const petItem: CatalogItem = { id: "pet-2", name: "Chicken", originalName: "Chicken", category: "pets", localProp: true };
const FIGURE_ANSWER = { key: "00112233445566ff-c4-0123456789abcdef", model: "model", animations: { idle: "idle", reload: "reload", walk: "walk", pose: "pose" } };

interface Events {
  scene: StudioSceneStatus[];
  playing: (string | null)[];
  timeline: (TimelineReport | null)[];
  firstPerson: FirstPersonStatus[];
}
const events: Events = { scene: [], playing: [], timeline: [], firstPerson: [] };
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

function mountFigure(kind: "agent" | "pet", library: "ready" | "slow" | "fail-once" = "ready") {
  answers.prepare_local_agent = { ok: FIGURE_ANSWER };
  answers.prepare_local_prop = { ok: { ...FIGURE_ANSWER, key: "00112233445566ff-a-0123456789abcdef" } };
  answers.read_local_model = (args: { key: string }) => ({ raw: args.key.includes("-d1-") ? LIBRARY_CLIP : FIGURE });
  scriptLibrary(library);
  createRoot(document.getElementById("scene")!).render(<Figure item={kind === "agent" ? agentItem : petItem} />);
}

function FirstPerson({ glove, hidden: initialHidden }: { glove: boolean; hidden: boolean }) {
  const [state, setState] = useState({ inspect: glove ? 1 : 0, hidden: initialHidden, animation: null as { action: string; serial: number } | null });
  useEffect(() => {
    (window as unknown as { __firstPerson: unknown }).__firstPerson = {
      inspect: () => setState((now) => ({ ...now, inspect: now.inspect + 1 })),
      hide: (hidden: boolean) => setState((now) => ({ ...now, hidden })),
      play: (action: string) => setState((now) => ({ ...now, animation: { action, serial: (now.animation?.serial ?? 0) + 1 } })),
    };
  }, []);
  return (
    <FirstPersonView
      definitionIndex={glove ? 522 : 7}
      paintIndex={0}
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
    />
  );
}

function mountFirstPerson(options: { glove: boolean; inspect: boolean; cameraFov?: number }) {
  answers.prepare_local_viewmodel = {
    ok: { key: "00112233445566ff-b1-7-0-0-0", model: "model", idleClip: "idle", inspectClip: "inspect", drawClip: "draw", reloadClip: "reload", ...(options.cameraFov ? { cameraFov: options.cameraFov } : {}) },
  };
  answers.read_local_model = { raw: viewmodel(options.inspect) };
  createRoot(document.getElementById("scene")!).render(<FirstPerson glove={options.glove} hidden={false} />);
}

Object.assign(window, {
  __animationTest: {
    mountFigure,
    mountFirstPerson,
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

Object.assign(window, { __animationBench: { benchSearch, benchFrame } });
