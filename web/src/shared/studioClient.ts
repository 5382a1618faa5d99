// Client of the studio service, which prepares models on the server for the browser edition.
// Answers and recipes go into the browser resource store so they survive reloads.
import { ResourceHttpError, fetchFromServer, resourceStore, type ProgressListener } from "./resourceAccess";
import { isPlainObject } from "./storage";

export type StudioKind = "model" | "viewmodel" | "prop" | "agent" | "clip";

export interface StudioScene {
  key: string;
  result: Record<string, unknown>;
  files: Record<string, { catalogue: string } | { generated: string }>;
}

interface Recipe {
  kind: StudioKind;
  request: Record<string, unknown>;
}

const INVALID_SCENE = "The server returned an invalid scene.";
const SCENE_KEY = /^[0-9a-f]{64}$/;
const BLOB_PATH = /^v1\/blobs\/[0-9a-f]{64}\.[a-z0-9]{1,12}$/;
// Generated files live in the scene's own folder; a name with a path in it would leave it.
const GENERATED_NAME = /^[A-Za-z0-9][A-Za-z0-9_.-]{0,159}$/;
const MAX_SCENES = 128;
const PREPARE_TIMEOUT_MS = 100_000;
const STUDIO_KINDS: readonly StudioKind[] = ["model", "viewmodel", "prop", "agent", "clip"];

const scenes = new Map<string, StudioScene>();
const recipes = new Map<string, Recipe>();
const running = new Map<string, Promise<Record<string, unknown>>>();

export function studioBase(server: string): string {
  return `${new URL(server).origin}/velmora/studio-api/`;
}

export function checkStudioScene(value: unknown): StudioScene {
  if (!isPlainObject(value) || typeof value.key !== "string" || !SCENE_KEY.test(value.key)) throw new Error(INVALID_SCENE);
  const { result, files } = value;
  if (!isPlainObject(result) || !isPlainObject(files)) throw new Error(INVALID_SCENE);
  for (const location of Object.values(files)) {
    const catalogue = isPlainObject(location) && typeof location.catalogue === "string" && BLOB_PATH.test(location.catalogue);
    const generated = isPlainObject(location) && typeof location.generated === "string" && GENERATED_NAME.test(location.generated);
    if (!catalogue && !generated) throw new Error(INVALID_SCENE);
  }
  const main = result.model ?? result.asset;
  if (typeof main !== "string" || !Object.hasOwn(files, main)) throw new Error(INVALID_SCENE);
  return value as unknown as StudioScene;
}

const encoder = new TextEncoder();
const decodeJson = (bytes: ArrayBuffer): unknown => JSON.parse(new TextDecoder().decode(bytes));

export async function studioRequestId(revision: string, body: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", encoder.encode(`web-rig-1:${revision}:${body}`));
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, "0")).join("");
}

function rememberScene(scene: StudioScene): void {
  scenes.delete(scene.key);
  scenes.set(scene.key, scene);
  while (scenes.size > MAX_SCENES) scenes.delete(scenes.keys().next().value as string);
}

async function recipeOf(base: string, key: string): Promise<Recipe | null> {
  const known = recipes.get(key);
  if (known) return known;
  try {
    const stored = await resourceStore().readStoredResource(`${base}recipes/${key}`);
    const recipe = stored ? decodeJson(stored) : null;
    if (isPlainObject(recipe) && STUDIO_KINDS.includes(recipe.kind as StudioKind) && isPlainObject(recipe.request)) {
      return recipe as unknown as Recipe;
    }
  } catch {
    // An unreadable stored recipe is as good as none.
  }
  return null;
}

async function componentsRevision(server: string): Promise<string> {
  const components = decodeJson(await resourceStore().fetchResource(`${server}/v2/components.json`, "immutable"));
  if (!isPlainObject(components) || typeof components.revision !== "string" || components.revision === "") {
    throw new Error("Сервер вернул несовместимый формат ресурсов.");
  }
  return components.revision;
}

function post(base: string, body: string): Promise<Response> {
  return fetchFromServer(`${base}prepare`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body,
    signal: AbortSignal.timeout(PREPARE_TIMEOUT_MS),
  });
}

async function storedScene(url: string): Promise<StudioScene | null> {
  try {
    const bytes = await resourceStore().readStoredResource(url);
    return bytes ? checkStudioScene(decodeJson(bytes)) : null;
  } catch {
    return null;
  }
}

async function requestScene(server: string, base: string, kind: StudioKind, request: Record<string, unknown>, body: string, requestUrl: string, refresh: boolean): Promise<StudioScene> {
  if (!refresh) {
    const stored = await storedScene(requestUrl);
    if (stored) return stored;
  }
  let response = await post(base, body);
  if (response.status === 409 && kind === "clip" && typeof request.key === "string") {
    // The server dropped the agent's scene: prepare the agent again, then ask once more.
    const recipe = await recipeOf(base, request.key);
    if (recipe?.kind === "agent") {
      await prepareOnStudio(server, "agent", recipe.request, true);
      response = await post(base, body);
    }
  }
  const text = await response.text();
  let answer: unknown;
  try {
    answer = JSON.parse(text);
  } catch {
    throw new Error("Could not prepare this model.");
  }
  if (!response.ok) {
    throw new Error(isPlainObject(answer) && typeof answer.error === "string" ? answer.error : "Could not prepare this model.");
  }
  const scene = checkStudioScene(answer);
  resourceStore().storeResource(requestUrl, encoder.encode(text));
  return scene;
}

/** Prepares a model on the studio service; identical requests share one run. */
export async function prepareOnStudio(server: string, kind: StudioKind, request: Record<string, unknown>, refresh = false): Promise<Record<string, unknown>> {
  const base = studioBase(server);
  const revision = await componentsRevision(server);
  const body = JSON.stringify({ kind, request });
  const requestUrl = `${base}requests/${await studioRequestId(revision, body)}`;
  const joinKey = refresh ? `${requestUrl}:refresh` : requestUrl;
  const existing = running.get(joinKey);
  if (existing) return existing;

  const run = (async () => {
    const scene = await requestScene(server, base, kind, request, body, requestUrl, refresh);
    rememberScene(scene);
    const recipe: Recipe = { kind, request };
    recipes.set(scene.key, recipe);
    resourceStore().storeResource(`${base}recipes/${scene.key}`, encoder.encode(JSON.stringify(recipe)));
    return { ...scene.result, key: `web:${scene.key}` };
  })();
  running.set(joinKey, run);
  try {
    return await run;
  } finally {
    if (running.get(joinKey) === run) running.delete(joinKey);
  }
}

async function sceneOf(base: string, key: string): Promise<StudioScene> {
  const known = scenes.get(key);
  if (known) return known;
  const manifest = decodeJson(await resourceStore().fetchResource(`${base}assets/${key}/manifest.json`, "immutable"));
  const scene = checkStudioScene(isPlainObject(manifest) ? { ...manifest, key } : manifest);
  rememberScene(scene);
  return scene;
}

function fileUrl(server: string, base: string, scene: StudioScene, asset: string): { url: string; generated: boolean } {
  if (!Object.hasOwn(scene.files, asset)) throw new Error("The scene is missing a requested resource.");
  const location = scene.files[asset];
  return "catalogue" in location
    ? { url: `${server}/${location.catalogue}`, generated: false }
    : { url: `${base}assets/${scene.key}/${location.generated}`, generated: true };
}

/** Reads one file of a prepared scene; a scene the server dropped is prepared again once. */
export async function readBrowserModelFile(key: string, asset: string, server: string, progress?: ProgressListener): Promise<ArrayBuffer> {
  if (!/^web:[0-9a-f]{64}$/.test(key)) throw new Error("Invalid browser model ID.");
  const sceneKey = key.slice(4);
  const base = studioBase(server);
  const file = fileUrl(server, base, await sceneOf(base, sceneKey), asset);
  try {
    return await resourceStore().fetchResource(file.url, "immutable", progress);
  } catch (error) {
    if (!file.generated || !(error instanceof ResourceHttpError) || error.status !== 404) throw error;
    const recipe = await recipeOf(base, sceneKey);
    if (!recipe) throw error;
    const prepared = await prepareOnStudio(server, recipe.kind, recipe.request, true);
    const again = fileUrl(server, base, await sceneOf(base, String(prepared.key).slice(4)), asset);
    return resourceStore().fetchResource(again.url, "immutable", progress);
  }
}

/** Forgets the in-memory tables; the stored answers stay. */
export function resetStudioClient(): void {
  scenes.clear();
  recipes.clear();
  running.clear();
}
