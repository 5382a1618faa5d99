// The front-end's own demo models: a knife and a first-person scene holding it, shown before any
// model has been prepared. Loaded from the "assets/" folder next to the page and checked.
import { useEffect, useState } from "react";
import type { AnimationClip, Group, Object3D, SkinnedMesh } from "three";
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
import { STALL_LIMIT_MS } from "../../shared/resourceStore";
import { disposeModel } from "./disposeModel";
import { fetchFromServer } from "../../shared/resourceAccess";

export type Triple = [number, number, number];

export interface DemoModelEntry {
  url: string;
  scale?: number;
  position?: Triple;
  rotation?: Triple;
  cameraPosition?: Triple;
  cameraTarget?: Triple;
  cameraFov?: number;
  idleClip?: string;
  inspectClip?: string;
}

export interface DemoModel extends DemoModelEntry {
  model: Group;
  clip: AnimationClip | null;
  idle: AnimationClip | null;
  /** Every clip of the file. */
  animations: AnimationClip[];
}

export interface DemoModels {
  knife?: DemoModel;
  firstPerson?: DemoModel;
  source?: string;
  issue?: string;
}

export const DEMO_OUTSIDE_ASSETS = "Модель должна быть локальным GLB-файлом в папке assets.";
export const DEMO_MODEL_UNAVAILABLE = "Локальная модель недоступна.";
export const DEMO_NOT_GLB = "Файл модели не распознан как GLB.";
export const DEMO_PARTIAL_ISSUE = "Не удалось прочитать часть локальных моделей.";
export const DEMO_MANIFEST_ISSUE = "Не удалось прочитать список локальных моделей.";

const GLB_MAGIC = 0x46546c67;

const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const triple = (value: unknown): Triple | undefined =>
  Array.isArray(value) && value.length === 3 && value.every(isFiniteNumber) ? (value as Triple) : undefined;

/** A manifest entry, or null when it is not an object with a non-blank "url". */
export function readDemoModelEntry(value: unknown): DemoModelEntry | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.url !== "string" || raw.url.trim() === "") return null;
  const entry: DemoModelEntry = { url: raw.url };
  if (isFiniteNumber(raw.scale) && raw.scale > 0) entry.scale = raw.scale;
  for (const key of ["position", "rotation", "cameraPosition", "cameraTarget"] as const) {
    const value = triple(raw[key]);
    if (value) entry[key] = value;
  }
  if (typeof raw.cameraFov === "number" && raw.cameraFov > 5 && raw.cameraFov < 120) entry.cameraFov = raw.cameraFov;
  if (typeof raw.idleClip === "string") entry.idleClip = raw.idleClip;
  if (typeof raw.inspectClip === "string") entry.inspectClip = raw.inspectClip;
  return entry;
}

export function demoAssetsFolder(base: string = document.baseURI): URL {
  return new URL("assets/", base);
}

/** The model's address when it is a GLB file inside the assets folder, else null. */
export function resolveDemoModelUrl(url: string, assets: URL): URL | null {
  let resolved: URL;
  try {
    resolved = new URL(url, assets);
  } catch {
    return null;
  }
  if (resolved.origin !== assets.origin || !resolved.pathname.startsWith(assets.pathname) || !resolved.pathname.endsWith(".glb")) return null;
  return resolved;
}

export function pickClips(animations: AnimationClip[], entry: Pick<DemoModelEntry, "idleClip" | "inspectClip">) {
  const clip =
    entry.inspectClip !== undefined
      ? (animations.find((animation) => animation.name === entry.inspectClip) ?? null)
      : (animations.find((animation) => /inspect|lookat/i.test(animation.name)) ?? null);
  const idle =
    entry.idleClip !== undefined
      ? (animations.find((animation) => animation.name === entry.idleClip) ?? null)
      : (animations.find((animation) => /idle/i.test(animation.name)) ?? null);
  return { clip, idle };
}

const abortError = () => new DOMException("Aborted", "AbortError");

/**
 * Fetches and reads one of the page's own files, given up with `DEMO_MODEL_UNAVAILABLE` once it
 * takes longer than a model download may stall: a connection that hangs must not keep the view
 * loading for good.
 */
async function readDemoFile<T>(url: URL, signal: AbortSignal | undefined, read: (response: Response) => Promise<T>): Promise<T> {
  const controller = new AbortController();
  const follow = () => controller.abort(signal?.reason);
  if (signal?.aborted) follow();
  signal?.addEventListener("abort", follow, { once: true });
  const timer = setTimeout(() => controller.abort(new Error(DEMO_MODEL_UNAVAILABLE)), STALL_LIMIT_MS);
  try {
    return await read(await fetchFromServer(url, { signal: controller.signal }));
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", follow);
  }
}

export async function loadDemoModel(loader: GLTFLoader, entry: DemoModelEntry, assets: URL, signal?: AbortSignal): Promise<DemoModel> {
  const url = resolveDemoModelUrl(entry.url, assets);
  if (!url) throw new Error(DEMO_OUTSIDE_ASSETS);
  const body = await readDemoFile(url, signal, (response) => {
    if (!response.ok) throw new Error(DEMO_MODEL_UNAVAILABLE);
    return response.arrayBuffer();
  });
  if (body.byteLength < 12 || new DataView(body).getUint32(0, true) !== GLB_MAGIC) throw new Error(DEMO_NOT_GLB);
  const folder = new URL(".", url).href;
  const gltf = await loader.parseAsync(body, folder);
  if (signal?.aborted) {
    disposeModel(gltf.scene);
    throw abortError();
  }
  gltf.scene.traverse((node: Object3D) => {
    if ((node as SkinnedMesh).isSkinnedMesh) node.frustumCulled = false;
  });
  return { ...entry, model: gltf.scene, animations: gltf.animations, ...pickClips(gltf.animations, entry) };
}

/** Reads the manifest and loads its two models; `onLoaded` sees every model, also late ones. */
export async function loadDemoModels(assets: URL, signal: AbortSignal, onLoaded: (model: Group) => void): Promise<DemoModels> {
  let manifest: Record<string, unknown> | null;
  try {
    manifest = await readDemoFile(new URL("manifest.json", assets), signal, async (response) => {
      if (!response.ok || (response.headers.get("content-type") ?? "").includes("text/html")) return null;
      return ((await response.json()) ?? {}) as Record<string, unknown>;
    });
    if (manifest === null) return {};
  } catch (error) {
    if (signal.aborted) throw error;
    return { issue: DEMO_MANIFEST_ISSUE };
  }
  const loader = new GLTFLoader();
  const entries = { knife: readDemoModelEntry(manifest.knife), firstPerson: readDemoModelEntry(manifest.firstPerson) };
  const load = async (entry: DemoModelEntry | null) => {
    if (!entry) return undefined;
    const model = await loadDemoModel(loader, entry, assets, signal);
    onLoaded(model.model);
    return model;
  };
  const [knife, firstPerson] = await Promise.allSettled([load(entries.knife), load(entries.firstPerson)]);
  if (signal.aborted) throw abortError();
  const result: DemoModels = {};
  if (knife.status === "fulfilled" && knife.value) result.knife = knife.value;
  if (firstPerson.status === "fulfilled" && firstPerson.value) result.firstPerson = firstPerson.value;
  if (typeof manifest.source === "string") result.source = manifest.source;
  if (knife.status === "rejected" || firstPerson.status === "rejected") {
    for (const failed of [knife, firstPerson]) if (failed.status === "rejected") console.warn(failed.reason);
    result.issue = DEMO_PARTIAL_ISSUE;
  }
  return result;
}

/**
 * The demo models of this view; nothing while loading or while not `wanted`. Released with the view;
 * a new attempt loads them again.
 */
export function useDemoModels(wanted = true, attempt = 0): DemoModels | undefined {
  const [models, setModels] = useState<DemoModels | undefined>();
  useEffect(() => {
    if (!wanted) return;
    const abort = new AbortController();
    const loaded: Group[] = [];
    let gone = false;
    loadDemoModels(demoAssetsFolder(), abort.signal, (model) => {
      if (gone) disposeModel(model);
      else loaded.push(model);
    }).then(
      (result) => !gone && setModels(result),
      () => {},
    );
    return () => {
      gone = true;
      abort.abort();
      loaded.forEach(disposeModel);
      setModels(undefined);
    };
  }, [wanted, attempt]);
  return wanted ? models : undefined;
}
