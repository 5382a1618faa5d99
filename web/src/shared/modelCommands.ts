// The one road by which views ask for models. Each wrapper picks the browser studio service,
// the back end's server-model commands or its local-model commands.
import {
  describeServerResource,
  parseServerModelKey,
  readServerAnimationLibrary,
  readServerResourceFile,
  type ProgressListener,
} from "./resourceAccess";
import { DESKTOP_PLATFORM } from "./desktopPlatform";
import { localSourceError } from "./serverAddress";
import { byteListJson } from "./byteListJson";
import type { AgentRequest, Cs2ArchiveStatus, ExportCapabilities, ExportRequest } from "./commands.generated";
import { Channel, JsonBytes, RawBody, invoke, isDesktopEdition } from "./shell";
import { isPlainObject } from "./storage";
import { prepareOnStudio, readBrowserModelFile, type StudioKind } from "./studioClient";

export type { AgentRequest, ExportCapabilities, ExportRequest, ExportTool, FileRequest } from "./commands.generated";

export interface ServerContext {
  server: string | null;
  clientOnly: boolean;
  library?: string;
}

/**
 * A prepared model as the back end, a server or the studio service describes it; which fields are
 * there depends on the kind. The back end's answers are typed; the others are read here.
 */
export interface ModelAnswer {
  /** Names the prepared entry: its files are read under it. */
  key: string;
  /** The model file. */
  model?: string;
  /** The model's own clips: clip id → clip name in the file. */
  animations?: Record<string, string>;
  /** Finish references: the views read them into material texts. */
  paint?: unknown;
  weaponPaint?: unknown;
  glovePaint?: unknown;
  /** A first-person rig's camera and clip names. */
  cameraPosition?: unknown;
  cameraTarget?: unknown;
  cameraFov?: unknown;
  idleClip?: unknown;
  inspectClip?: unknown;
  drawClip?: unknown;
  reloadClip?: unknown;
  /** A library clip's file and its clip's name there. */
  asset?: string;
  clipName?: string;
}

// An answer that passes through untyped (studio service, server resource, server viewmodel):
// without a key nothing can be read, so such an answer names no model either.
function modelAnswer(answer: unknown): ModelAnswer {
  if (!isPlainObject(answer) || typeof answer.key !== "string") return { key: "" };
  const read: ModelAnswer = { ...answer, key: answer.key };
  for (const field of ["model", "asset", "clipName"] as const) {
    if (typeof answer[field] !== "string") delete read[field];
  }
  const { animations } = answer;
  if (isPlainObject(animations)) {
    read.animations = Object.fromEntries(Object.entries(animations).filter((entry): entry is [string, string] => typeof entry[1] === "string"));
  } else {
    delete read.animations;
  }
  return read;
}

const SERVER_CACHE_KEY = /^0000000000000002-e\d+-[0-9a-f]{40}$/;
const BROWSER_MODEL_KEY = /^web:[0-9a-f]{64}$/;
const LOCAL_ARCHIVE_ONLY = `Локальный архив CS2 доступен в приложении ${DESKTOP_PLATFORM}.`;

export const isServerCacheKey = (key: string) => SERVER_CACHE_KEY.test(key);
export const isBrowserModelKey = (key: string) => BROWSER_MODEL_KEY.test(key);

/** A shell channel whose {received, total} messages reach the listener in order. */
export function progressChannel<T = Parameters<ProgressListener>[0]>(listener: (message: T) => void = () => {}): Channel<T> {
  return new Channel<T>(listener);
}

interface Roads {
  studio: [StudioKind, Record<string, unknown>];
  server: (server: string, channel: Channel<Parameters<ProgressListener>[0]>) => Promise<ModelAnswer>;
  local: () => Promise<ModelAnswer>;
}

async function choose(context: ServerContext, roads: Roads, progress?: ProgressListener): Promise<ModelAnswer> {
  if (!isDesktopEdition()) {
    if (!context.server) throw localSourceError({ clientOnly: true });
    return modelAnswer(await prepareOnStudio(context.server, ...roads.studio));
  }
  if (context.server) return roads.server(context.server, progressChannel(progress));
  if (context.clientOnly) throw localSourceError(context);
  return roads.local();
}

export function prepareModel(context: ServerContext, definitionIndex: number, paintIndex: number, progress?: ProgressListener): Promise<ModelAnswer> {
  const request = { definitionIndex, paintIndex };
  return choose(context, {
    studio: ["model", request],
    server: (baseUrl, channel) => invoke("prepare_server_model", { baseUrl, request, progress: channel }),
    local: () => invoke("prepare_local_model", { request }),
  }, progress);
}

export function prepareViewmodel(
  context: ServerContext,
  definitionIndex: number,
  paintIndex: number,
  /** Null for the default gloves. */
  gloveDefinitionIndex: number | null,
  glovePaintIndex: number | null,
  progress?: ProgressListener,
): Promise<ModelAnswer> {
  const request = { definitionIndex, paintIndex, gloveDefinitionIndex, glovePaintIndex };
  return choose(context, {
    studio: ["viewmodel", request],
    server: async (baseUrl, channel) => modelAnswer(await invoke("prepare_server_viewmodel", { baseUrl, request, progress: channel })),
    local: () => invoke("prepare_local_viewmodel", { request }),
  }, progress);
}

export function prepareProp(context: ServerContext, propId: string, progress?: ProgressListener): Promise<ModelAnswer> {
  return choose(context, {
    studio: ["prop", { propId }],
    server: (baseUrl, channel) => invoke("prepare_server_prop", { baseUrl, propId, progress: channel }),
    local: () => invoke("prepare_local_prop", { propId }),
  }, progress);
}

export function prepareAgent(context: ServerContext, request: AgentRequest, progress?: ProgressListener): Promise<ModelAnswer> {
  return choose(context, {
    studio: ["agent", { ...request }],
    server: async (baseUrl, channel) => {
      // A server agent without clips answers null for them.
      const { animations, ...answer } = await invoke("prepare_server_agent", { baseUrl, request, progress: channel });
      return animations ? { ...answer, animations } : answer;
    },
    local: () => invoke("prepare_local_agent", { request }),
  }, progress);
}

export async function readAgentLibrary(context: ServerContext, propId: string, weaponDefinitionIndex: number | null): Promise<unknown> {
  if (context.server) return readServerAnimationLibrary(context.server, context.library);
  if (!isDesktopEdition()) throw localSourceError({ clientOnly: true });
  if (context.clientOnly) throw localSourceError(context);
  // The library does not depend on the weapon; without one the request names the agent alone.
  const request = weaponDefinitionIndex === null ? { propId } : { propId, weaponDefinitionIndex };
  return invoke("local_agent_animation_library", { request });
}

/** The page's own catalogue address, where the browser edition's studio service lives. */
function browserServer(): string {
  return `${location.origin}/velmora/catalog`;
}

export async function prepareAgentClip(key: string, clipId: string, requestId: string): Promise<ModelAnswer> {
  const desktop = isDesktopEdition();
  if (!desktop && isBrowserModelKey(key)) {
    return modelAnswer(await prepareOnStudio(browserServer(), "clip", { key: key.slice(4), clipId }));
  }
  if (desktop && isServerCacheKey(key)) return invoke("prepare_server_agent_clip", { request: { key, clipId } });
  const source = parseServerModelKey(key);
  if (source) {
    // Server agents live in "v1/agent/<name>"; their clips in "v1/agent-clip/<name>/<clip>".
    const directory = `v1/agent-clip/${source.directory.slice(9)}/${clipId}`;
    return modelAnswer(await describeServerResource(source.address, directory, "asset"));
  }
  if (!desktop) throw LOCAL_ARCHIVE_ONLY;
  return invoke("prepare_local_agent_clip", { request: { key, clipId, requestId } });
}

export async function cancelAgentClip(key: string, requestId: string): Promise<void> {
  if (!isDesktopEdition() || key.startsWith("vps:")) return;
  await invoke("cancel_local_agent_clip", { requestId });
}

export async function readModelFile(key: string, asset: string, progress?: ProgressListener): Promise<ArrayBuffer> {
  if (!isDesktopEdition() && key.startsWith("web:")) return readBrowserModelFile(key, asset, browserServer(), progress);
  const source = parseServerModelKey(key);
  if (source) return readServerResourceFile({ baseUrl: source.address, directory: source.directory }, asset, progress);
  return invoke("read_local_model", { key, asset });
}

/**
 * Keeps a server-built model in the back end's cache while it is shown. The release function
 * sends its release once, however often it is called.
 */
export async function leaseCacheEntry(key: string): Promise<() => void> {
  if (!isDesktopEdition() || !isServerCacheKey(key)) return () => {};
  const token = crypto.randomUUID();
  await invoke("lease_asset_cache", { token, key });
  let released = false;
  return () => {
    if (released) return;
    released = true;
    invoke("lease_asset_cache", { token, key: null }).catch(() => {});
  };
}

/** The saved file's path (the suggested name in the browser), or null when the dialog was cancelled. */
export async function saveScreenshot(png: Blob, suggestedName: string, english = false): Promise<string | null> {
  if (isDesktopEdition()) {
    // The same document as { png: [...bytes], suggestedName, english }, at a PNG of megabytes.
    const bytes = new Uint8Array(await png.arrayBuffer());
    return invoke("save_screenshot", new JsonBytes(byteListJson('{"png":', bytes, `,"suggestedName":${JSON.stringify(suggestedName)},"english":${english}}`)));
  }
  const address = URL.createObjectURL(png);
  const link = document.createElement("a");
  link.href = address;
  link.download = suggestedName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(address), 1000);
  return suggestedName;
}

export const EXPORT_SESSION_HEADER = "x-velmora-export";
export const EXPORT_PART_HEADER = "x-velmora-part";

export type ExportFormat = ExportRequest["format"];
export type MaterialProfile = NonNullable<ExportRequest["materialProfile"]>;

export interface ExportPhaseMessage {
  phase: "write" | "blender" | "cinema" | "final";
  done: number;
  total: number;
}

/** Opens an export session; null when the user cancelled the folder picker. */
export async function beginModelExport(request: ExportRequest): Promise<string | null> {
  return invoke("begin_model_export", { request });
}

/** Uploads one part as the raw request body; the session and part travel in headers. */
export async function writeExportGlb(session: string, part: number, glb: ArrayBuffer | Uint8Array): Promise<void> {
  await invoke("write_export_glb", new RawBody(glb, { [EXPORT_SESSION_HEADER]: session, [EXPORT_PART_HEADER]: String(part) }));
}

/** Writes the outputs; answers the result folder as display text. */
export async function finishModelExport(id: string, onPhase: (message: ExportPhaseMessage) => void): Promise<string> {
  const progress = new Channel<ExportPhaseMessage>(onPhase);
  try {
    return (await invoke("finish_model_export", { id, progress })) ?? "";
  } finally {
    progress.close();
  }
}

export async function abortModelExport(id: string): Promise<void> {
  await invoke("abort_model_export", { id });
}

export function modelExportFormats(refresh: boolean): Promise<ExportCapabilities> {
  return invoke("model_export_formats", { refresh });
}

/** The capabilities with the chosen program, or null when the picker was cancelled. */
export function chooseExportBlender(): Promise<ExportCapabilities | null> {
  return invoke("choose_export_blender");
}

export function resetExportBlender(): Promise<ExportCapabilities> {
  return invoke("reset_export_blender");
}

export async function openBlenderDownload(collada: boolean): Promise<void> {
  await invoke("open_blender_download", { collada });
}

/** Answers the plug-in folder, or null when the project picker was cancelled. */
export async function installUnrealImporter(english: boolean): Promise<string | null> {
  return invoke("install_unreal_importer", { english });
}

export async function detectCs2(): Promise<Cs2ArchiveStatus | null> {
  return isDesktopEdition() ? invoke("steam_assets") : null;
}

export async function isClientOnly(): Promise<boolean> {
  return isDesktopEdition() ? invoke("remote_client_only") : true;
}
