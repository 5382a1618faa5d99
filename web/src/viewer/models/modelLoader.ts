// The page's end of the model road, shared by inspect, first person and export: prepare the item's
// model by its kind, lease the prepared entry, read the model bytes and the finish material texts.
import { DoubleSide, type Mesh, type Object3D } from "three";
import { modelKind } from "../../model/catalog/itemKind";
import { leaseCacheEntry, prepareAgent, prepareModel, prepareProp, readModelFile, type ModelAnswer, type ServerContext } from "../../shared/modelCommands";
import type { ProgressListener } from "../../shared/resourceAccess";
import { errorMessage } from "../../shared/shell";
import { isPlainObject } from "../../shared/storage";
import type { FinishSource } from "../finish/finishImages";
import { agentRequestOf, type StudioModelRequest } from "../inspect/modelRequest";
import { disposeModel } from "./disposeModel";

export const MATERIAL_READ_FAILED = "Не удалось прочитать материал покрытия.";

export const abortError = () => new DOMException("Aborted", "AbortError");
export const isAbort = (error: unknown) => error instanceof DOMException && error.name === "AbortError";

/** Asks the back end for the item's model: an agent rig with its loadout, a weapon model, or a prop. */
export function prepareItemModel(request: StudioModelRequest, source: ServerContext, progress?: ProgressListener): Promise<ModelAnswer> {
  const { item } = request;
  switch (modelKind(item)) {
    case "agent":
      return prepareAgent(source, agentRequestOf(request), progress);
    case "model":
      return prepareModel(source, item.defindex!, item.paintindex ?? 0, progress);
    default:
      // Native stickers build their own model and items without one are refused before this.
      return prepareProp(source, item.id, progress);
  }
}

const utf8 = (bytes: ArrayBuffer) => new TextDecoder().decode(bytes);

/** A finish reference with `vmat` and `inputs` replaced by the texts of those assets. */
export async function readMaterialTexts(key: string, record: unknown, failure = MATERIAL_READ_FAILED): Promise<FinishSource> {
  if (!isPlainObject(record) || typeof record.vmat !== "string") throw new Error(failure);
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

type FinishName = "paint" | "weaponPaint" | "glovePaint";

/** A finish field of the answer, the field that takes its read failure, and the failure's text. */
export type FinishField = readonly [field: FinishName, errorField: `${FinishName}Error`, failure: string];

/** The answer with the finishes a view shows read into material texts, or a failure text in their stead. */
export interface ModelManifest extends Omit<ModelAnswer, FinishName> {
  paint?: FinishSource;
  weaponPaint?: FinishSource;
  glovePaint?: FinishSource;
  paintError?: string;
  weaponPaintError?: string;
  glovePaintError?: string;
  /** Why the model shows without its chosen finish, when a pass could not apply it. */
  materialNotice?: string;
}

export interface PreparedModel {
  answer: ModelAnswer;
  manifest: ModelManifest;
  bytes: ArrayBuffer;
  releaseLease: () => void;
}

export interface PreparedModelOptions {
  /** Throws when the caller moved on. */
  checkAbort: () => void;
  progress?: ProgressListener;
  /** The failure when the answer names no model file. */
  noModel: string;
  finishes: readonly FinishField[];
}

/**
 * Leases the prepared entry and reads its model and finish texts. A finish that cannot be read is
 * reported in the manifest, not thrown. On any failure the lease is given back before the error
 * goes on; on success the caller owns it.
 */
export async function readPreparedModel(prepared: Promise<ModelAnswer>, options: PreparedModelOptions): Promise<PreparedModel> {
  const { checkAbort } = options;
  const answer = await prepared;
  checkAbort();
  const releaseLease = await leaseCacheEntry(answer.key);
  try {
    checkAbort();
    if (typeof answer.model !== "string") throw new Error(options.noModel);
    // A finish the view does not show is left out rather than kept unread.
    const { paint: _paint, weaponPaint: _weaponPaint, glovePaint: _glovePaint, ...unread } = answer;
    const manifest: ModelManifest = unread;
    const finishes = options.finishes.map(async ([field, errorField, failure]) => {
      if (answer[field] === undefined || answer[field] === null) return;
      try {
        manifest[field] = await readMaterialTexts(answer.key, answer[field], failure);
      } catch {
        manifest[errorField] = failure;
      }
    });
    const [bytes] = await Promise.all([readModelFile(answer.key, answer.model, options.progress), ...finishes]);
    checkAbort();
    return { answer, manifest, bytes, releaseLease };
  } catch (error) {
    releaseLease();
    throw error;
  }
}

/** A failure as the views show it: its own text, or `fallback` when it has none. */
export function loadFailure(error: unknown, fallback: string): Error {
  const text = error === undefined || error === null ? "" : errorMessage(error);
  return new Error(text.trim() === "" ? fallback : text);
}

export interface ModelLoad<T> {
  result: T;
  /** Gives back the lease and disposes the scene; only the first call does anything. */
  release: () => void;
}

/**
 * A view's whole load: the prepared model read under its lease, then `build` makes the view's
 * result and hands over the scene it made with `keep`. Any failure releases both; an abort goes on
 * as it is, anything else as a `loadFailure` with `failure`, which is also the error when the answer
 * names no model file.
 */
export async function loadPreparedModel<T>(
  prepare: () => Promise<ModelAnswer>,
  options: Omit<PreparedModelOptions, "noModel"> & { failure: string },
  build: (read: PreparedModel, keep: (model: Object3D) => void) => Promise<T>,
): Promise<ModelLoad<T>> {
  let releaseLease: (() => void) | null = null;
  let model: Object3D | null = null;
  const releaseAll = () => {
    releaseLease?.();
    releaseLease = null;
    disposeModel(model);
    model = null;
  };
  try {
    const read = await readPreparedModel(prepare(), { ...options, noModel: options.failure });
    releaseLease = read.releaseLease;
    const result = await build(read, (shown) => {
      model = shown;
    });
    let released = false;
    return {
      result,
      release: () => {
        if (released) return;
        released = true;
        releaseAll();
      },
    };
  } catch (error) {
    releaseAll();
    if (isAbort(error)) throw error;
    throw loadFailure(error, options.failure);
  }
}

/** Draws both faces of every material of the model. */
export function makeDoubleSided(model: Object3D): void {
  model.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh) return;
    for (const material of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) {
      material.side = DoubleSide;
      material.needsUpdate = true;
    }
  });
}
