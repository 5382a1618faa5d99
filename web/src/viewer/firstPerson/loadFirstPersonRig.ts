// The first-person road: the shared loader prepares the viewmodel, leases it and reads the model
// with its two finish texts; here the GLB is checked and parsed and the clips picked (or the glove
// inspect built).
import type { AnimationClip, Object3D } from "three";
import { prepareViewmodel, type ModelAnswer, type ServerContext } from "../../shared/modelCommands";
import type { ProgressListener } from "../../shared/resourceAccess";
import type { DemoModel } from "../models/demoModels";
import { disposeModel } from "../models/disposeModel";
import { abortError, loadPreparedModel, type FinishField, type ModelManifest } from "../models/modelLoader";
import { parseModel } from "../inspect/parseModel";
import { restOf, retargetGlovesInspect } from "./retargetGlovesInspect";
import { pickClip } from "./rigParts";

export const FIRST_PERSON_NOT_GLB = "Файл сцены от первого лица не распознан как GLB.";
export const FIRST_PERSON_FAILED = "Не удалось загрузить вид от первого лица.";
export const WEAPON_PAINT_READ_FAILED = "Не удалось прочитать покрытие оружия.";
export const GLOVE_PAINT_READ_FAILED = "Не удалось прочитать покрытие перчаток.";

const GLB_MAGIC = 0x46546c67;

const PAINTS: readonly FinishField[] = [
  ["weaponPaint", "weaponPaintError", WEAPON_PAINT_READ_FAILED],
  ["glovePaint", "glovePaintError", GLOVE_PAINT_READ_FAILED],
];

export interface FirstPersonRequest {
  definitionIndex: number;
  paintIndex: number;
  /** Null for the default gloves. */
  gloveDefinitionIndex: number | null;
  glovePaintIndex: number | null;
  /** The item is a glove: the gloves play the glove inspect. */
  gloveInspection: boolean;
  attempt: number;
}

/** The viewmodel's answer with its weapon and glove finishes read. */
export type FirstPersonManifest = ModelManifest;

export interface FirstPersonRig {
  manifest: FirstPersonManifest;
  model: Object3D;
  idle?: AnimationClip;
  clip?: AnimationClip;
  draw?: AnimationClip;
  reload?: AnimationClip;
  cameraPosition: [number, number, number];
  cameraTarget: [number, number, number];
  cameraFov: number;
}

export interface FirstPersonLoad {
  rig: FirstPersonRig;
  release: () => void;
}

export const firstPersonKey = (request: FirstPersonRequest) =>
  [request.definitionIndex, request.paintIndex, request.gloveDefinitionIndex ?? "", request.glovePaintIndex ?? "", request.gloveInspection ? 1 : 0, request.attempt].join(":");

/** The eye point, target and field of view of a rig whose answer names none. */
const EYE: [number, number, number] = [0, 0, 0];
const AHEAD: [number, number, number] = [0, 0, 1];
const RIG_FOV = 52;
/** The key of the front-end's own first-person scene, which no preparation answers. */
export const CARRIED_RIG_KEY = "carried-first-person";

const triple = (value: unknown, fallback: [number, number, number]): [number, number, number] =>
  Array.isArray(value) && value.length === 3 && value.every((entry) => typeof entry === "number" && Number.isFinite(entry)) ? (value as [number, number, number]) : fallback;

/** The rig from the viewmodel's bytes: the GLB checked and parsed, skinned meshes never culled, clips picked. */
export async function rigFromBytes(
  bytes: ArrayBuffer,
  answer: ModelAnswer,
  manifest: FirstPersonManifest,
  gloveInspection: boolean,
  checkAbort: () => void = () => {},
): Promise<FirstPersonRig> {
  if (bytes.byteLength < 12 || new DataView(bytes).getUint32(0, true) !== GLB_MAGIC) throw new Error(FIRST_PERSON_NOT_GLB);
  const gltf = await parseModel(bytes);
  const model = gltf.scene;
  try {
    checkAbort();
    model.traverse((node) => {
      if ((node as { isSkinnedMesh?: boolean }).isSkinnedMesh) node.frustumCulled = false;
    });
    const rig: FirstPersonRig = {
      manifest,
      model,
      cameraPosition: triple(answer.cameraPosition, EYE),
      cameraTarget: triple(answer.cameraTarget, AHEAD),
      cameraFov: typeof answer.cameraFov === "number" && Number.isFinite(answer.cameraFov) ? answer.cameraFov : RIG_FOV,
    };
    const reload = pickClip(gltf.animations, answer.reloadClip, /reload/i);
    const inspect = gloveInspection ? await retargetGlovesInspect(model) : null;
    checkAbort();
    if (inspect) {
      Object.assign(rig, { idle: restOf(inspect), clip: inspect, reload });
    } else {
      Object.assign(rig, {
        idle: pickClip(gltf.animations, answer.idleClip, /idle/i),
        clip: pickClip(gltf.animations, answer.inspectClip, /inspect|lookat/i),
        draw: pickClip(gltf.animations, answer.drawClip, /draw|deploy/i),
        reload,
      });
    }
    return rig;
  } catch (error) {
    disposeModel(model);
    throw error;
  }
}

/** The front-end's own first-person scene (arms holding the demo knife) as a rig. */
export function carriedRig(scene: DemoModel): FirstPersonRig {
  return {
    manifest: { key: CARRIED_RIG_KEY },
    model: scene.model,
    idle: scene.idle ?? undefined,
    clip: scene.clip ?? undefined,
    draw: pickClip(scene.animations, undefined, /draw|deploy/i),
    cameraPosition: scene.cameraPosition ?? EYE,
    cameraTarget: scene.cameraTarget ?? AHEAD,
    cameraFov: scene.cameraFov ?? RIG_FOV,
  };
}

export async function loadFirstPersonRig(
  request: FirstPersonRequest,
  options: { source: ServerContext; signal?: AbortSignal; progress?: (report: { received: number; total: number } | null) => void },
): Promise<FirstPersonLoad> {
  const { source, signal } = options;
  const checkAbort = () => {
    if (signal?.aborted) throw abortError();
  };
  options.progress?.(null);
  const progress = source.server && options.progress ? (options.progress as ProgressListener) : undefined;
  const prepare = () => prepareViewmodel(source, request.definitionIndex, request.paintIndex, request.gloveDefinitionIndex, request.glovePaintIndex, progress);
  const load = await loadPreparedModel(prepare, { checkAbort, progress, failure: FIRST_PERSON_FAILED, finishes: PAINTS }, async (read, keep) => {
    const manifest: FirstPersonManifest = read.manifest;
    const rig = await rigFromBytes(read.bytes, read.answer, manifest, request.gloveInspection, checkAbort);
    keep(rig.model);
    return rig;
  });
  return { rig: load.result, release: load.release };
}
