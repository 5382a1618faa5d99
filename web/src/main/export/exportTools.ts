// The page's one store of export tools (Blender detection): every operation goes through one gate,
// so a second request while one runs joins it instead of starting another.
import { useEffect, useSyncExternalStore } from "react";
import {
  DESKTOP_PLATFORM, chooseExportBlender as chooseOnDesktop, errorMessage, isDesktopEdition, modelExportFormats, openBlenderDownload as openOnDesktop,
  resetExportBlender as resetOnDesktop, type ExportCapabilities,
} from "../../shared";
import type { DialogFormat } from "./runModelExport";

export const CHOOSE_BLENDER_IN_APP = `Choose Blender in the ${DESKTOP_PLATFORM} app.`;
const BLENDER_DOWNLOAD = "https://www.blender.org/download/";
const BLENDER_LTS_DOWNLOAD = "https://www.blender.org/download/lts/4-5/";

export interface ExportToolsState {
  busy: boolean;
  error: string;
  capabilities?: ExportCapabilities;
}

export function emptyCapabilities(): ExportCapabilities {
  return { blender: false, fbx: false, dae: false, cinemaR21: false, cinemaVersions: [], fbxTool: null, daeTool: null, detected: [], manualPath: null, warnings: [] };
}

let state: ExportToolsState = { busy: false, error: "" };
let inFlight: Promise<void> | null = null;
let firstUse = true;
const subscribers = new Set<() => void>();

function publish(next: ExportToolsState): void {
  state = next;
  for (const subscriber of [...subscribers]) subscriber();
}

export function exportToolsState(): ExportToolsState {
  return state;
}

export function subscribeExportTools(subscriber: () => void): () => void {
  subscribers.add(subscriber);
  return () => subscribers.delete(subscriber);
}

/** Forgets everything (tests and a page reload). */
export function resetExportToolsStore(): void {
  state = { busy: false, error: "" };
  inFlight = null;
  firstUse = true;
}

function gate(operation: () => Promise<ExportCapabilities | null | void>): Promise<void> {
  if (inFlight) return inFlight;
  publish({ ...state, busy: true, error: "" });
  const run = (async () => {
    try {
      const answer = await operation();
      publish({ ...state, busy: false, capabilities: answer ? answer : state.capabilities });
    } catch (error) {
      publish({ ...state, busy: false, error: errorMessage(error) });
    } finally {
      inFlight = null;
    }
  })();
  inFlight = run;
  return run;
}

export function refreshExportTools(refresh = true): Promise<void> {
  return gate(async () => (isDesktopEdition() ? modelExportFormats(refresh) : emptyCapabilities()));
}

export function chooseExportBlender(): Promise<void> {
  return gate(async () => {
    if (!isDesktopEdition()) throw new Error(CHOOSE_BLENDER_IN_APP);
    return chooseOnDesktop();
  });
}

export function resetExportBlender(): Promise<void> {
  return gate(async () => (isDesktopEdition() ? resetOnDesktop() : emptyCapabilities()));
}

export function openBlenderDownload(collada: boolean): Promise<void> {
  return gate(async () => {
    if (isDesktopEdition()) await openOnDesktop(collada);
    else window.open(collada ? BLENDER_LTS_DOWNLOAD : BLENDER_DOWNLOAD, "_blank", "noopener,noreferrer");
  });
}

/** GLB and glTF always; the Blender formats only from a settled report that has them. */
export function isFormatAvailable(format: DialogFormat, tools: ExportToolsState): boolean {
  if (format === "glb" || format === "gltf") return true;
  if (tools.busy) return false;
  if (format === "dae") return tools.capabilities?.dae === true;
  return tools.capabilities?.fbx === true;
}

/** The store's state; the first use on the page asks once without forcing a new scan. */
export function useExportTools(): ExportToolsState {
  const current = useSyncExternalStore(subscribeExportTools, exportToolsState);
  useEffect(() => {
    if (!firstUse) return;
    firstUse = false;
    void refreshExportTools(false);
  }, []);
  return current;
}
