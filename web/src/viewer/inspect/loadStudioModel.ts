// The third-person model road: the shared loader prepares the item's model by kind, leases it and
// reads it with its finish material texts; here it is parsed, run through the per-kind passes and fitted.
import { Box3, Vector3, type Object3D } from "three";
import { idKind, modelKind } from "../../model/catalog/itemKind";
import type { ProgressListener } from "../../shared/resourceAccess";
import type { ServerContext } from "../../shared/modelCommands";
import { lowerAgentKnife } from "../models/agentKnife";
import { disposeModel } from "../models/disposeModel";
import { layOutGlovePair } from "../models/glovePair";
import { abortError, loadFailure, loadPreparedModel, makeDoubleSided, MATERIAL_READ_FAILED, prepareItemModel, type FinishField, type ModelManifest } from "../models/modelLoader";
import { fitAgentWrists } from "./agentWrists";
import { boundsRadius, fitModel, studioClips, type CameraAnchor, type ModelFit, type StudioClip } from "./modelFit";
import { isGloveItem, type StudioModelRequest } from "./modelRequest";
import { parseModel } from "./parseModel";
import type { GLTFParser } from "three/examples/jsm/loaders/GLTFLoader.js";
import {
  applyPetFinish,
  buildStickerItemModel,
  prepareAgentMaterials,
  prepareCharmLiquid,
  preparePetMaterials,
} from "./pendingLayers";

export const NO_LOCAL_MODEL = "У предмета нет локальной модели.";
export const MODEL_LOAD_FAILED = "Не удалось загрузить 3D-модель.";
export const PET_FINISH_NOTICE = "Показан базовый окрас. Не удалось загрузить выбранную расцветку питомца.";

const PAINT_FIELDS: readonly FinishField[] = [
  ["paint", "paintError", MATERIAL_READ_FAILED],
  ["weaponPaint", "weaponPaintError", MATERIAL_READ_FAILED],
  ["glovePaint", "glovePaintError", MATERIAL_READ_FAILED],
];

/** The preparation answer with its finish references replaced by their material texts. */
export type StudioManifest = ModelManifest;

export interface StudioGeometry {
  model: Object3D;
  manifest: StudioManifest;
  clips: StudioClip[];
  fit: ModelFit;
  cameraAnchor?: CameraAnchor;
}

export interface StudioLoad {
  geometry: StudioGeometry;
  /** Releases the lease and the scene; only the first call does anything. */
  release: () => void;
}

export interface StudioLoadOptions {
  source: ServerContext;
  /** Aborted when the view moved on: a late result releases itself instead of showing. */
  signal?: AbortSignal;
  /** Download progress; null starts a new preparation. Passed on only with a server source. */
  progress?: (report: { received: number; total: number } | null) => void;
}

/** Per-kind passes on the parsed scene. */
async function runItemPasses(model: Object3D, request: StudioModelRequest, manifest: StudioManifest, parser: GLTFParser): Promise<void> {
  const { item } = request;
  const kind = modelKind(item);
  const byId = idKind(item.id);
  if (byId === "collectible") makeDoubleSided(model);
  if (byId === "charm") prepareCharmLiquid(model);
  if (byId === "pet") {
    if (!(await applyPetFinish(model, item))) manifest.materialNotice = PET_FINISH_NOTICE;
    preparePetMaterials(model);
  }
  if (kind === "model" && isGloveItem(item)) layOutGlovePair(model);
  if (kind === "agent") {
    fitAgentWrists(model);
    lowerAgentKnife(model.getObjectByName("VelmoraWeapon"), request.agentWeapon?.defindex);
    await prepareAgentMaterials(model, { preview: true }, parser);
  }
}

async function stickerLoad(request: StudioModelRequest, source: ServerContext): Promise<StudioLoad> {
  const { item } = request;
  const model = await buildStickerItemModel(item.id, item.name, request.stickerWear ?? 0, source);
  const manifest: StudioManifest = { key: "" };
  if (typeof model.userData.nativeStickerError === "string") manifest.materialNotice = model.userData.nativeStickerError;
  let released = false;
  // The sheet lies centred on the origin; its size comes from its image's proportions.
  const radius = boundsRadius(new Box3().setFromObject(model), 3);
  return {
    geometry: { model, manifest, clips: [], fit: { shift: new Vector3(), scale: 3, radius, verticalAxis: false } },
    release: () => {
      if (released) return;
      released = true;
      disposeModel(model);
    },
  };
}

export async function loadStudioModel(request: StudioModelRequest, options: StudioLoadOptions): Promise<StudioLoad> {
  const { source, signal } = options;
  const checkAbort = () => {
    if (signal?.aborted) throw abortError();
  };
  options.progress?.(null);
  const progress = source.server && options.progress ? (options.progress as ProgressListener) : undefined;
  const { item } = request;
  const kind = modelKind(item);
  if (kind === "sticker") {
    const load = await stickerLoad(request, source).catch((error: unknown) => {
      throw loadFailure(error, MODEL_LOAD_FAILED);
    });
    if (signal?.aborted) {
      load.release();
      throw abortError();
    }
    return load;
  }
  if (kind === "none") throw new Error(NO_LOCAL_MODEL);

  const load = await loadPreparedModel(
    () => prepareItemModel(request, source, progress),
    { checkAbort, progress, failure: MODEL_LOAD_FAILED, finishes: PAINT_FIELDS },
    async (read, keep): Promise<StudioGeometry> => {
      const manifest: StudioManifest = read.manifest;
      const gltf = await parseModel(read.bytes);
      const model = gltf.scene;
      keep(model);
      checkAbort();
      await runItemPasses(model, request, manifest, gltf.parser);
      checkAbort();
      const clips = studioClips(gltf.animations, manifest.animations, kind);
      if (clips.length > 0) {
        model.traverse((node) => {
          if ((node as { isSkinnedMesh?: boolean }).isSkinnedMesh) node.frustumCulled = false;
        });
      }
      const { fit, cameraAnchor } = fitModel(model, clips, kind, item.id);
      checkAbort();
      return { model, manifest, clips, fit, cameraAnchor };
    },
  );
  return { geometry: load.result, release: load.release };
}
