// The scene's 3D stage: studio light and floor, orbit camera, the prepared actors posed at the
// playhead with a disc under their feet, and the transform gizmo on the selected one. Drawn every
// frame while the page is shown (a frame is left to the page after a key press, and none is started
// while the GPU still draws the last), never while hidden. Actors wear their frost; with a frost brush
// the selected actor is painted instead of moved.
import { useEffect, useRef, type MutableRefObject } from "react";
import { Color, Object3D, PerspectiveCamera, Raycaster, Scene, Vector2, Vector3, WebGLRenderer, MOUSE } from "three";
import { TransformControls } from "three/examples/jsm/controls/TransformControls.js";
import { useText, type Theme } from "../../shared";
import { createOrbitRig, placeOrbit, showPlacement, type OrbitRig } from "../../viewer/orbit/orbitRig";
import { waitForFrostAtlas } from "../../viewer/frost/frostAtlas";
import { bindFrostBrush, type FrostBrushState, type FrostStrokeHandler } from "../../viewer/frost/frostBrushBinding";
import { frostActive } from "../../model/frost/frostRecord";
import { FrostMaterials } from "../../viewer/frost/frostShader";
import { collectFrostSurfaces, type FrostMode } from "../../viewer/frost/frostSurfaces";
import { actorFrostRecords } from "./actorCosmetics";
import { createStudioFloor } from "../../viewer/studio/floorMesh";
import { installStudioEnvironment } from "../../viewer/studio/installStudio";
import { createActorDisc, type ActorDisc } from "./actorDisc";
import { anchorOffset, followAnchor, gizmoSnaps, rootTransform, syncAnchor } from "./actorGizmo";
import { gpuPacer, type GpuPacer } from "./gpuPacing";
import type { TransformTools } from "./useTransformTools";
import type { AssembledActor, ActorSampler, SceneAssembly } from "./sceneAssemblyPort";
import { actorClips, type SceneDocument, type Vector3 as Triple } from "../../model/scenes/sceneDocument";

export const CAMERA_HOME = new Vector3(4, 2.5, 5);
export const CAMERA_TARGET = new Vector3(0, 0.95, 0);

export interface SceneStageProps {
  active: boolean;
  theme: Theme;
  document: SceneDocument;
  prepared: ReadonlyMap<string, { key: string; asset: AssembledActor }>;
  assembly: SceneAssembly | null;
  selectedActorId: string | null;
  colors: ReadonlyMap<string, string>;
  playhead: MutableRefObject<number>;
  select: (actorId: string) => void;
  tools: TransformTools;
  /** The frost brush on the selected actor: the gizmo and click selection rest meanwhile. */
  frostBrush: FrostBrushState | null;
  onFrostStroke: FrostStrokeHandler;
  /** A gizmo drag began: playback stops where it is. */
  dragStarted: () => void;
  /** A gizmo drag ended with this transform of the actor. */
  transformed: (actorId: string, transform: { position: Triple; rotation: Triple; scale: Triple }) => void;
}

/** Pointer travel under which a press and release on the canvas count as a click. */
const CLICK_SLOP = 5;
const ACTOR_FROST: FrostMode = { mode: "agent" };
const ORBIT_BUTTONS = { LEFT: MOUSE.ROTATE, MIDDLE: MOUSE.PAN, RIGHT: MOUSE.PAN };

interface Stage {
  renderer: WebGLRenderer;
  scene: Scene;
  camera: PerspectiveCamera;
  orbit: OrbitRig;
  gizmo: TransformControls;
  anchor: Object3D;
  /** The root the gizmo works on this frame, if any. */
  selected: Object3D | null;
  actors: Object3D;
  discs: Object3D;
  pacer: GpuPacer;
  dispose: () => void;
}

function createStage(canvas: HTMLCanvasElement, theme: Theme): Stage {
  const renderer = new WebGLRenderer({ canvas, antialias: true });
  renderer.setPixelRatio(Math.min(1.5, Math.max(1, globalThis.devicePixelRatio ?? 1)));
  const scene = new Scene();
  scene.background = new Color(theme === "white" ? "#e5e8ec" : "#1c2028");
  const camera = new PerspectiveCamera(42, 1, 0.01, 150);
  const orbit = createOrbitRig(camera, canvas, { mouseButtons: ORBIT_BUTTONS, enableDamping: true, minDistance: 0.2, maxDistance: 80 });
  placeOrbit(orbit, CAMERA_TARGET, CAMERA_HOME);
  const { controls } = orbit;
  const restoreLight = installStudioEnvironment(renderer, scene);
  const floor = createStudioFloor({ theme, floor: 0, radius: 2 });
  scene.add(floor.mesh);
  const actors = new Object3D();
  scene.add(actors);
  const discs = new Object3D();
  scene.add(discs);
  const anchor = new Object3D();
  anchor.name = "gizmo-anchor";
  scene.add(anchor);
  const gizmo = new TransformControls(camera, canvas);
  gizmo.size = 0.8;
  gizmo.addEventListener("dragging-changed", (event) => {
    controls.enabled = !event.value;
  });
  scene.add(gizmo.getHelper());
  const pacer = gpuPacer(renderer.getContext());
  return {
    renderer, scene, camera, orbit, gizmo, anchor, actors, discs, selected: null, pacer,
    dispose: () => {
      pacer.dispose();
      gizmo.detach();
      gizmo.dispose();
      controls.dispose();
      restoreLight();
      floor.dispose();
      renderer.dispose();
    },
  };
}

export function SceneStage(props: SceneStageProps) {
  const text = useText();
  const canvas = useRef<HTMLCanvasElement>(null);
  const stage = useRef<Stage | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const samplers = useRef(new Map<string, { asset: AssembledActor; clipsKey: string; sampler: ActorSampler }>());
  const discs = useRef(new Map<string, ActorDisc>());
  const frosts = useRef(new Map<string, { model: Object3D; materials: FrostMaterials }>());
  // The actor under the gizmo while a drag runs, with the anchor's offset in its own frame.
  const drag = useRef<{ actorId: string; root: Object3D; offset: Vector3 } | null>(null);

  useEffect(() => {
    if (!canvas.current) return;
    try {
      stage.current = createStage(canvas.current, latest.current.theme);
    } catch {
      stage.current = null; // No WebGL here: the editor still works without the 3D view.
    }
    const current = stage.current;
    if (current) bindGizmo(current, latest, drag);
    const stopClicks = current ? bindClicks(current, latest, drag) : () => {};
    return () => {
      stopClicks();
      for (const entry of samplers.current.values()) entry.sampler.dispose();
      samplers.current.clear();
      for (const disc of discs.current.values()) disc.dispose();
      discs.current.clear();
      for (const frost of frosts.current.values()) frost.materials.release();
      frosts.current.clear();
      stage.current?.dispose();
      stage.current = null;
    };
  }, []);

  useEffect(() => {
    const current = stage.current;
    if (current) current.scene.background = new Color(props.theme === "white" ? "#e5e8ec" : "#1c2028");
  }, [props.theme]);

  // Each frame: size, actor roots and poses at the playhead, then one render.
  useEffect(() => {
    if (!props.active) return;
    let frame = 0;
    // A key press since the last frame gets that frame for itself: the letter shows at once and the
    // 3D view follows one frame later, so typing never waits behind a draw.
    let keyed = false;
    const key = () => {
      keyed = true;
    };
    globalThis.addEventListener("keydown", key, true);
    const draw = () => {
      frame = requestAnimationFrame(draw);
      const current = stage.current;
      const element = canvas.current;
      if (keyed) {
        keyed = false;
        return;
      }
      if (!current || !element || !current.pacer.ready()) return;
      const { clientWidth: width, clientHeight: height } = element;
      if (width > 0 && height > 0 && (element.width !== Math.round(width * current.renderer.getPixelRatio()) || current.camera.aspect !== width / height)) {
        current.renderer.setSize(width, height, false);
        current.camera.aspect = width / height;
        current.camera.updateProjectionMatrix();
      }
      const { document, prepared, assembly, playhead, selectedActorId, colors } = latest.current;
      const shown = new Set<Object3D>();
      let selectedRoot: Object3D | null = null;
      for (const actor of document.actors) {
        const entry = prepared.get(actor.id);
        if (!entry || !assembly) continue;
        const root = entry.asset.root;
        root.userData.actorId = actor.id;
        shown.add(root);
        if (root.parent !== current.actors) current.actors.add(root);
        // The gizmo owns the dragged actor's transform until the release writes it back.
        if (drag.current?.root !== root) assembly.applyActorTransform(root, actor);
        if (actor.id === selectedActorId) selectedRoot = root;
        const clips = actorClips(actor);
        const clipsKey = clips.map((clip) => `${clip.id}=${clip.animation.source}:${clip.animation.clip}`).join(",");
        let sampling = samplers.current.get(actor.id);
        if (!sampling || sampling.asset !== entry.asset || sampling.clipsKey !== clipsKey) {
          sampling?.sampler.dispose();
          try {
            sampling = { asset: entry.asset, clipsKey, sampler: assembly.createActorSampler(root, entry.asset.clips, actor) };
            samplers.current.set(actor.id, sampling);
          } catch {
            samplers.current.delete(actor.id);
            sampling = undefined;
          }
        }
        sampling?.sampler.sample(playhead.current, actor);
        root.updateMatrixWorld(true);
        paintFrost(frosts.current, actor.id, entry.asset.model, actorFrostRecords(actor.loadout));
        let disc = discs.current.get(actor.id);
        if (!disc) {
          disc = createActorDisc();
          discs.current.set(actor.id, disc);
        }
        if (disc.mesh.parent !== current.discs) current.discs.add(disc.mesh);
        disc.place(root, root.scale.toArray(), colors.get(actor.id) ?? "#ffffff");
      }
      for (const child of [...current.actors.children]) if (!shown.has(child)) current.actors.remove(child);
      for (const [id, disc] of discs.current) {
        if (document.actors.some((actor) => actor.id === id && prepared.has(id))) continue;
        disc.mesh.removeFromParent();
        disc.dispose();
        discs.current.delete(id);
      }
      for (const [id, frost] of frosts.current) {
        if (document.actors.some((actor) => actor.id === id && prepared.get(id)?.asset.model === frost.model)) continue;
        frost.materials.release();
        frosts.current.delete(id);
      }
      const brushing = latest.current.frostBrush !== null;
      placeGizmo(current, brushing ? null : selectedRoot, latest.current, drag.current !== null);
      // The brush takes the left button; the right one turns the view meanwhile.
      current.orbit.controls.mouseButtons = brushing ? { MIDDLE: MOUSE.PAN, RIGHT: MOUSE.ROTATE } : ORBIT_BUTTONS;
      current.orbit.controls.update();
      current.renderer.render(current.scene, current.camera);
      showPlacement(current.orbit, element);
      current.pacer.submitted();
    };
    frame = requestAnimationFrame(draw);
    return () => {
      cancelAnimationFrame(frame);
      globalThis.removeEventListener("keydown", key, true);
    };
  }, [props.active]);

  // The brush listens on the canvas while it is chosen and the selected actor is prepared.
  const brushModel = props.frostBrush && props.selectedActorId ? props.prepared.get(props.selectedActorId)?.asset.model ?? null : null;
  useEffect(() => {
    const current = stage.current;
    if (!current || !brushModel) return;
    return bindFrostBrush({
      element: current.renderer.domElement,
      camera: current.camera,
      scene: current.scene,
      model: brushModel,
      current: () => ({ brush: latest.current.frostBrush ?? NO_BRUSH, onStroke: latest.current.onFrostStroke, mode: ACTOR_FROST }),
    });
  }, [brushModel]);

  return (
    <div className="scene-stage">
      <canvas ref={canvas} className="scene-canvas" />
      <button
        type="button"
        className="scene-camera-reset"
        onClick={() => {
          if (stage.current) placeOrbit(stage.current.orbit, CAMERA_TARGET, CAMERA_HOME);
        }}
      >
        {text("Сбросить камеру", "Reset camera")}
      </button>
    </div>
  );
}

const NO_BRUSH: FrostBrushState = { target: { surface: "agent" }, radius: 0.035, erase: false };

/** An actor's frost: its materials follow its records every frame while any has frost on. */
function paintFrost(frosts: Map<string, { model: Object3D; materials: FrostMaterials }>, actorId: string, model: Object3D, records: ReturnType<typeof actorFrostRecords>): void {
  let frost = frosts.get(actorId);
  if (frost && frost.model !== model) {
    frost.materials.release();
    frost = undefined;
  }
  if (!frostActive(records)) {
    frost?.materials.release();
    frosts.delete(actorId);
    return;
  }
  if (!frost) {
    frost = { model, materials: new FrostMaterials() };
    frosts.set(actorId, frost);
    // The shaders draw a fine dust until the atlas is in.
    waitForFrostAtlas().catch((error: unknown) => console.warn(error));
  }
  frost.materials.sync(collectFrostSurfaces(model, ACTOR_FROST, records));
}

type Latest = MutableRefObject<SceneStageProps>;
type Drag = MutableRefObject<{ actorId: string; root: Object3D; offset: Vector3 } | null>;

/** Shows the gizmo on the selected prepared actor, following its feet unless a drag runs. */
function placeGizmo(stage: Stage, root: Object3D | null, props: SceneStageProps, dragging: boolean): void {
  const { gizmo, anchor } = stage;
  stage.selected = root;
  if (!root) {
    if (gizmo.object) gizmo.detach();
    return;
  }
  if (gizmo.object !== anchor) gizmo.attach(anchor);
  if (gizmo.mode !== props.tools.mode) gizmo.setMode(props.tools.mode);
  // Scaling always works along the actor's own axes.
  const space = props.tools.mode === "scale" ? "local" : props.tools.space;
  if (gizmo.space !== space) gizmo.setSpace(space);
  if (!dragging) syncAnchor(anchor, root);
}

function bindGizmo(stage: Stage, latest: Latest, drag: Drag): void {
  const { gizmo, anchor } = stage;
  gizmo.addEventListener("mouseDown", () => {
    const props = latest.current;
    const snaps = gizmoSnaps(props.tools.snaps, props.tools.snapping);
    gizmo.setTranslationSnap(snaps.translate);
    gizmo.setRotationSnap(snaps.rotate);
    gizmo.setScaleSnap(snaps.scale);
    const root = stage.selected;
    const actorId = root?.userData.actorId as string | undefined;
    if (!root || !actorId) return;
    drag.current = { actorId, root, offset: anchorOffset(anchor, root) };
    props.dragStarted();
  });
  gizmo.addEventListener("objectChange", () => {
    const current = drag.current;
    if (!current) return;
    const props = latest.current;
    followAnchor(anchor, current.root, current.offset, props.tools.magnetic && props.tools.mode === "translate");
  });
  gizmo.addEventListener("mouseUp", () => {
    const current = drag.current;
    drag.current = null;
    if (current) latest.current.transformed(current.actorId, rootTransform(current.root));
  });
}

/** A click on an actor (a press and release without travel, off the gizmo) selects it. */
function bindClicks(stage: Stage, latest: Latest, drag: Drag): () => void {
  const canvas = stage.renderer.domElement;
  let press: { x: number; y: number } | null = null;
  const down = (event: PointerEvent) => {
    const free = event.button === 0 && stage.gizmo.axis === null && drag.current === null && latest.current.frostBrush === null;
    press = free ? { x: event.clientX, y: event.clientY } : null;
  };
  const up = (event: PointerEvent) => {
    const start = press;
    press = null;
    if (!start || Math.hypot(event.clientX - start.x, event.clientY - start.y) > CLICK_SLOP) return;
    const box = canvas.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return;
    const pointer = new Vector2(((event.clientX - box.left) / box.width) * 2 - 1, -((event.clientY - box.top) / box.height) * 2 + 1);
    const raycaster = new Raycaster();
    raycaster.setFromCamera(pointer, stage.camera);
    for (const hit of raycaster.intersectObjects(stage.actors.children, true)) {
      let node: Object3D | null = hit.object;
      while (node && node.parent !== stage.actors) node = node.parent;
      const actorId = node?.userData.actorId as string | undefined;
      if (actorId) {
        latest.current.select(actorId);
        return;
      }
    }
  };
  canvas.addEventListener("pointerdown", down);
  canvas.addEventListener("pointerup", up);
  return () => {
    canvas.removeEventListener("pointerdown", down);
    canvas.removeEventListener("pointerup", up);
  };
}
