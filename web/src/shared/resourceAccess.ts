// Reading files of a resource server. The desktop edition asks the back end, the browser edition
// reads its own origin through the browser resource store. The store itself can be swapped in
// (`setResourceStore`) so that the bounded IndexedDB store replaces the plain one here.
import { pickText } from "./language";
import { invoke, isDesktopEdition } from "./shell";
import { isPlainObject } from "./storage";

export type FetchMode = "immutable" | "refresh" | "cached" | "status";
export type ResourceKind = "status" | "manifest" | "catalogue" | "cachedcatalogue" | "asset";
/** Download progress; null ends the reports of one download. */
export type ProgressListener = (progress: { received: number; total: number | null } | null) => void;

/** A failed read that carries the server's HTTP status, so callers can tell 404 and 409 apart. */
export class ResourceHttpError extends Error {
  constructor(readonly status: number, readonly url: string) {
    super(`Could not load this resource (${status}).`);
    this.name = "ResourceHttpError";
  }
}

// The browser's own text for a request that never reached the server ("Failed to fetch") tells the
// user nothing: every read the page makes says it in the page's words instead.
export const SERVER_UNREACHABLE: [string, string] = [
  "Не удалось связаться с сервером. Проверьте подключение и повторите.",
  "Could not reach the server. Check your connection and retry.",
];

/**
 * The page's `fetch`, for the server's files and services and the page's own files alike: a request
 * that never got an answer fails with the page's text.
 */
export async function fetchFromServer(url: string | URL, init?: RequestInit): Promise<Response> {
  try {
    return await fetch(url, init);
  } catch (error) {
    // A network failure is the one TypeError of fetch; aborts and time-outs go on as they are.
    if (error instanceof TypeError) throw new Error(pickText(...SERVER_UNREACHABLE));
    throw error;
  }
}

export interface ResourceStore {
  fetchResource(url: string, mode?: FetchMode, progress?: ProgressListener): Promise<ArrayBuffer>;
  readStoredResource(url: string): Promise<ArrayBuffer | null>;
  storeResource(url: string, bytes: ArrayBuffer | Uint8Array): void;
}

function plainStore(): ResourceStore {
  const kept = new Map<string, ArrayBuffer>();
  return {
    async fetchResource(url, mode = "immutable") {
      if (mode !== "refresh" && mode !== "status") {
        const hit = kept.get(url);
        if (hit) return hit.slice(0);
      }
      const response = await fetchFromServer(url, { cache: mode === "status" ? "no-store" : "default" });
      if (!response.ok) throw new ResourceHttpError(response.status, url);
      const bytes = await response.arrayBuffer();
      if (mode !== "status") kept.set(url, bytes.slice(0));
      return bytes;
    },
    async readStoredResource(url) {
      return kept.get(url)?.slice(0) ?? null;
    },
    storeResource(url, bytes) {
      kept.set(url, bytes instanceof Uint8Array ? bytes.slice().buffer : bytes.slice(0));
    },
  };
}

let store: ResourceStore = plainStore();

export function resourceStore(): ResourceStore {
  return store;
}

export function setResourceStore(next: ResourceStore): void {
  store = next;
}

const BROWSER_MODES: Record<ResourceKind, FetchMode> = {
  status: "status",
  catalogue: "refresh",
  cachedcatalogue: "cached",
  manifest: "immutable",
  asset: "immutable",
};

const RESOURCE_PATH = /^v[12]\/[A-Za-z0-9_./-]+$/;

export async function readServerResource(address: string, path: string, kind: ResourceKind, progress?: ProgressListener): Promise<ArrayBuffer> {
  if (isDesktopEdition()) return invoke("read_remote_asset", { baseUrl: address, path, kind });
  if (!RESOURCE_PATH.test(path) || path.includes("..")) throw new Error("Invalid resource path.");
  let url: URL | null = null;
  try {
    url = new URL(address);
  } catch {
    url = null;
  }
  if (!url || url.origin !== location.origin || url.pathname !== "/velmora/catalog") throw new Error("Invalid resource server.");
  return store.fetchResource(`${address}/${path}`, BROWSER_MODES[kind], progress);
}

export async function readServerJson(address: string, path: string, kind: ResourceKind): Promise<unknown> {
  const bytes = await readServerResource(address, path, kind);
  return JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes)) as unknown;
}

// ---- manifests --------------------------------------------------------------------------------

const PLAIN_FILE = /^[A-Za-z0-9][A-Za-z0-9_.-]{0,159}$/;
const BLOB_PATH = /^v1\/blobs\/[0-9a-f]{64}\.[a-z0-9]{1,12}$/;

export interface ServerManifest {
  result: Record<string, unknown>;
  files: Record<string, string>;
}

export function serverModelKey(address: string, directory: string): string {
  return `vps:${encodeURIComponent(address)}:${directory}`;
}

export function parseServerModelKey(key: string): { address: string; directory: string } | null {
  if (!key.startsWith("vps:")) return null;
  const rest = key.slice(4);
  const colon = rest.indexOf(":");
  if (colon < 0) return null;
  try {
    return { address: decodeURIComponent(rest.slice(0, colon)), directory: rest.slice(colon + 1) };
  } catch {
    return null;
  }
}

// Recently used manifest requests, oldest first; a request still in flight is shared.
const MAX_MANIFESTS = 64;
const manifests = new Map<string, Promise<ServerManifest>>();

export function readServerManifest(address: string, directory: string): Promise<ServerManifest> {
  const key = serverModelKey(address, directory);
  const known = manifests.get(key);
  if (known) {
    manifests.delete(key);
    manifests.set(key, known);
    return known;
  }
  const request = fetchManifest(address, directory);
  manifests.set(key, request);
  if (manifests.size > MAX_MANIFESTS) manifests.delete(manifests.keys().next().value as string);
  // A failed read is forgotten so that the next call tries again.
  request.catch(() => {
    if (manifests.get(key) === request) manifests.delete(key);
  });
  return request;
}

export function forgetServerManifests(): void {
  manifests.clear();
}

async function fetchManifest(address: string, directory: string): Promise<ServerManifest> {
  const manifest = await readServerJson(address, `${directory}/manifest.json`, "manifest");
  const valid =
    isPlainObject(manifest) &&
    isPlainObject(manifest.result) &&
    isPlainObject(manifest.files) &&
    Object.values(manifest.files).every((location) => typeof location === "string" && (PLAIN_FILE.test(location) || BLOB_PATH.test(location)));
  if (!valid) throw new Error("Сервер вернул некорректное описание 3D-ресурса.");
  return manifest as unknown as ServerManifest;
}

export async function describeServerResource(address: string, directory: string, field = "model"): Promise<Record<string, unknown>> {
  const { result, files } = await readServerManifest(address, directory);
  const main = result[field];
  const named = typeof main === "string" && Object.hasOwn(files, main);
  if (!named || (field === "asset" && typeof result.clipName !== "string")) {
    throw new Error("В описании 3D-ресурса отсутствует основной файл.");
  }
  return { ...result, key: serverModelKey(address, directory) };
}

export async function readServerResourceFile(source: { baseUrl: string; directory: string }, name: string, progress?: ProgressListener): Promise<ArrayBuffer> {
  const { files } = await readServerManifest(source.baseUrl, source.directory);
  if (!Object.hasOwn(files, name)) throw new Error("Файл отсутствует в описании 3D-ресурса.");
  const location = files[name];
  const path = BLOB_PATH.test(location) ? location : `${source.directory}/${location}`;
  return readServerResource(source.baseUrl, path, "asset", progress);
}

export async function readServerAnimationLibrary(address: string, path = "v2/agent-library.json"): Promise<{ clips: unknown[] }> {
  const library = await readServerJson(address, path, "manifest");
  const fields = ["id", "path", "label", "group", "category"];
  const valid =
    isPlainObject(library) &&
    Array.isArray(library.clips) &&
    library.clips.every(
      (clip) =>
        isPlainObject(clip) &&
        fields.every((field) => typeof clip[field] === "string") &&
        (clip.weaponDefinitionIndexes === undefined || Array.isArray(clip.weaponDefinitionIndexes)),
    );
  if (!valid) throw new Error("Сервер вернул некорректный список анимаций.");
  return library as { clips: unknown[] };
}
