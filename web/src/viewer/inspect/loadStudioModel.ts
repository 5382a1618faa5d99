// The third-person model road: prepare the item's model by kind and source, lease a server-built
// entry, read the model and its finish material texts, parse, run the per-kind passes, then fit.
import { DoubleSide, Vector3, type Mesh, type Object3D } from "three";
import type { ProgressListener } from "../../shared/resourceAccess";
import { errorMessage } from "../../shared/shell";
import { leaseCacheEntry, prepareAgent, prepareModel, prepareProp, readModelFile, type ModelResult, type ServerContext } from "../../shared/modelCommands";
import type { FinishSource } from "../finish/finishImages";
import { lowerAgentKnife } from "../models/agentKnife";
import { disposeModel } from "../models/disposeModel";
import { layOutGlovePair } from "../models/glovePair";
import { fitAgentWrists } from "./agentWrists";
import { fitModel, studioClips, type CameraAnchor, type ModelFit, type StudioClip } from "./modelFit";
import { agentRequestOf, isGloveItem, propIdOf, studioItemKind, type StudioModelRequest } from "./modelRequest";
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
export const MATERIAL_READ_FAILED = "Не удалось прочитать материал покрытия.";
export const MODEL_LOAD_FAILED = "Не удалось загрузить 3D-модель.";
export const PET_FINISH_NOTICE = "Показан базовый окрас. Не удалось загрузить выбранную расцветку питомца.";

const PAINT_FIELDS = [
  ["paint", "paintError"],
  ["weaponPaint", "weaponPaintError"],
  ["glovePaint", "glovePaintError"],
] as const;

/** The preparation answer with its finish references replaced by their material texts. */
export interface StudioManifest extends Record<string, unknown> {
  key: string;
  model?: string;
  paint?: FinishSource;
  weaponPaint?: FinishSource;
  glovePaint?: FinishSource;
  paintError?: string;
  weaponPaintError?: string;
  glovePaintError?: string;
  materialNotice?: string;
  animations?: Record<string, string>;
}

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

const abortError = () => new DOMException("Aborted", "AbortError");
export const isAbort = (error: unknown) => error instanceof DOMException && error.name === "AbortError";

function prepare(request: StudioModelRequest, source: ServerContext, progress: ProgressListener | undefined): Promise<ModelResult> {
  const { item } = request;
  const kind = studioItemKind(item);
  if (kind === "agent") return prepareAgent(source, agentRequestOf(request), progress);
  if (kind === "prop") return prepareProp(source, propIdOf(item)!, progress);
  return prepareModel(source, item.defindex!, item.paintindex ?? 0, progress);
}

const utf8 = (bytes: ArrayBuffer) => new TextDecoder().decode(bytes);

/** A finish reference with `vmat` and `inputs` replaced by the texts of those assets. */
export async function readMaterialTexts(key: string, reference: unknown): Promise<FinishSource> {
  const record = reference as Record<string, unknown>;
  if (!record || typeof record !== "object" || typeof record.vmat !== "string") throw new Error(MATERIAL_READ_FAILED);
  const inputs = typeof record.inputs === "string" ? readModelFile(key, record.inputs) : null;
  const [vmat, inputsText] = await Promise.all([readModelFile(key, record.vmat), inputs]);
  return {
    ...record,
    vmat: utf8(vmat),
    inputs: inputsText ? utf8(inputsText) : null,
    images: (record.images ?? {}) as Record<string, string>,
    style: typeof record.style === "number" ? record.style : null,
  };
}

function wrapMessage(error: unknown): Error {
  const text = error === undefined || error === null ? "" : errorMessage(error);
  return new Error(text.trim() === "" ? MODEL_LOAD_FAILED : text);
}

function makeDoubleSided(model: Object3D): void {
  model.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh) return;
    for (const material of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) {
      material.side = DoubleSide;
      material.needsUpdate = true;
    }
  });
}

/** Per-kind passes on the parsed scene. */
async function runItemPasses(model: Object3D, request: StudioModelRequest, manifest: StudioManifest, parser: GLTFParser): Promise<void> {
  const { item } = request;
  const kind = studioItemKind(item);
  if (item.id.startsWith("collectible-")) makeDoubleSided(model);
  if (item.id.startsWith("keychain-")) prepareCharmLiquid(model);
  if (item.id.startsWith("pet-")) {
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
  return {
    geometry: { model, manifest, clips: [], fit: { shift: new Vector3(), scale: 3, verticalAxis: false } },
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
  const kind = studioItemKind(item);
  if (kind === "sticker") {
    const load = await stickerLoad(request, source).catch((error: unknown) => {
      throw wrapMessage(error);
    });
    if (signal?.aborted) {
      load.release();
      throw abortError();
    }
    return load;
  }
  if (kind === "none") throw new Error(NO_LOCAL_MODEL);

  let releaseLease: (() => void) | null = null;
  let model: Object3D | null = null;
  const releaseAll = () => {
    releaseLease?.();
    releaseLease = null;
    disposeModel(model);
    model = null;
  };
  try {
    const answer = await prepare(request, source, progress);
    checkAbort();
    releaseLease = await leaseCacheEntry(answer.key);
    checkAbort();
    if (typeof answer.model !== "string") throw new Error(MODEL_LOAD_FAILED);
    const manifest: StudioManifest = { ...answer };
    const materials = PAINT_FIELDS.map(async ([field, errorField]) => {
      delete manifest[field];
      if (answer[field] === undefined || answer[field] === null) return;
      try {
        manifest[field] = await readMaterialTexts(answer.key, answer[field]);
      } catch {
        manifest[errorField] = MATERIAL_READ_FAILED;
      }
    });
    const [bytes] = await Promise.all([readModelFile(answer.key, answer.model, progress), ...materials]);
    checkAbort();
    const gltf = await parseModel(bytes);
    model = gltf.scene;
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
    const shown = model;
    let released = false;
    return {
      geometry: { model: shown, manifest, clips, fit, cameraAnchor },
      release: () => {
        if (released) return;
        released = true;
        releaseAll();
      },
    };
  } catch (error) {
    releaseAll();
    if (isAbort(error)) throw error;
    throw wrapMessage(error);
  }
}
