// The scene's 3D stage: studio light and floor, orbit camera, and the prepared actors posed at the
// playhead. Drawn every frame while the page is shown, never while hidden.
import { useEffect, useRef, type MutableRefObject } from "react";
import { Color, Object3D, PerspectiveCamera, Scene, Vector3, WebGLRenderer, MOUSE } from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import { useText, type Theme } from "../../shared";
import { createStudioFloor } from "../../viewer/studio/floorMesh";
import { installStudioEnvironment } from "../../viewer/studio/installStudio";
import type { AssembledActor, ActorSampler, SceneAssembly } from "./sceneAssemblyPort";
import { actorClips, type SceneDocument } from "./sceneDocument";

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
}

interface Stage {
  renderer: WebGLRenderer;
  scene: Scene;
  camera: PerspectiveCamera;
  controls: OrbitControls;
  actors: Object3D;
  dispose: () => void;
}

function createStage(canvas: HTMLCanvasElement, theme: Theme): Stage {
  const renderer = new WebGLRenderer({ canvas, antialias: true });
  renderer.setPixelRatio(Math.min(1.5, Math.max(1, globalThis.devicePixelRatio ?? 1)));
  const scene = new Scene();
  scene.background = new Color(theme === "white" ? "#e5e8ec" : "#1c2028");
  const camera = new PerspectiveCamera(42, 1, 0.01, 150);
  camera.position.copy(CAMERA_HOME);
  const controls = new OrbitControls(camera, canvas);
  controls.mouseButtons = { LEFT: MOUSE.ROTATE, MIDDLE: MOUSE.PAN, RIGHT: MOUSE.PAN };
  controls.screenSpacePanning = true;
  controls.enableDamping = true;
  controls.minDistance = 0.2;
  controls.maxDistance = 80;
  controls.target.copy(CAMERA_TARGET);
  controls.update();
  const restoreLight = installStudioEnvironment(renderer, scene);
  const floor = createStudioFloor({ theme, floor: 0, radius: 2 });
  scene.add(floor.mesh);
  const actors = new Object3D();
  scene.add(actors);
  return {
    renderer, scene, camera, controls, actors,
    dispose: () => {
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

  useEffect(() => {
    if (!canvas.current) return;
    try {
      stage.current = createStage(canvas.current, latest.current.theme);
    } catch {
      stage.current = null; // No WebGL here: the editor still works without the 3D view.
    }
    return () => {
      for (const entry of samplers.current.values()) entry.sampler.dispose();
      samplers.current.clear();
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
    const draw = () => {
      frame = requestAnimationFrame(draw);
      const current = stage.current;
      const element = canvas.current;
      if (!current || !element) return;
      const { clientWidth: width, clientHeight: height } = element;
      if (width > 0 && height > 0 && (element.width !== Math.round(width * current.renderer.getPixelRatio()) || current.camera.aspect !== width / height)) {
        current.renderer.setSize(width, height, false);
        current.camera.aspect = width / height;
        current.camera.updateProjectionMatrix();
      }
      const { document, prepared, assembly, playhead } = latest.current;
      const shown = new Set<Object3D>();
      for (const actor of document.actors) {
        const entry = prepared.get(actor.id);
        if (!entry || !assembly) continue;
        const root = entry.asset.root;
        shown.add(root);
        if (root.parent !== current.actors) current.actors.add(root);
        assembly.applyActorTransform(root, actor);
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
      }
      for (const child of [...current.actors.children]) if (!shown.has(child)) current.actors.remove(child);
      current.controls.update();
      current.renderer.render(current.scene, current.camera);
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [props.active]);

  return (
    <div className="scene-stage">
      <canvas ref={canvas} className="scene-canvas" />
      <button
        type="button"
        className="scene-camera-reset"
        onClick={() => {
          const current = stage.current;
          if (!current) return;
          current.camera.position.copy(CAMERA_HOME);
          current.controls.target.copy(CAMERA_TARGET);
          current.controls.update();
        }}
      >
        {text("Сбросить камеру", "Reset camera")}
      </button>
    </div>
  );
}
