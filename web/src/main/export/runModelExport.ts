// Drives one export through the back end's session: begin (folder picker), one uploaded GLB per
// planned part, finish; every road that ends without a result sends the abort.
import {
  abortModelExport, beginModelExport, finishModelExport, pickText, writeExportGlb,
  type ExportRequest, type Language, type MaterialProfile, type ServerContext,
} from "../../shared";
import type { ExportCatalogue } from "../../model/export/exportPlan";
import { fileRequests, planExportItems } from "../../model/export/exportPlan";
import { isValidScene } from "../scenes/sceneValidation";
import { selectionName, type ExportItem, type ExportSelection, type PetExport } from "../../model/export/exportTypes";

export type DialogFormat = "glb" | "gltf" | "fbx" | "dae" | "unreal";
export type ExportPhase = "prepare" | "write" | "blender" | "cinema" | "final";

export interface ExportProgressReport {
  phase: ExportPhase;
  done: number;
  total: number;
  name?: string;
}

export interface DccOptions {
  profile: MaterialProfile;
  cinemaProject: boolean;
  cinemaVersion?: string;
}

const abortError = () => new DOMException("Aborted", "AbortError");

function checkAbort(signal: AbortSignal): void {
  if (signal.aborted) throw abortError();
}

export function exportRequest(name: string, format: DialogFormat, english: boolean, files: ExportRequest["files"], dcc?: DccOptions): ExportRequest {
  const request: ExportRequest = { name, format: format === "unreal" ? "fbx" : format, english, cinemaProject: dcc?.cinemaProject ?? false, files };
  if (format === "unreal") request.materialProfile = "unreal-engine-5";
  else if (dcc) request.materialProfile = dcc.profile;
  if (dcc?.cinemaVersion !== undefined) request.cinemaVersion = dcc.cinemaVersion;
  return request;
}

export async function runModelExport(
  selection: ExportSelection,
  format: DialogFormat,
  catalogue: ExportCatalogue,
  source: ServerContext,
  english: boolean,
  language: Language,
  onProgress: (report: ExportProgressReport) => void,
  dccOptions: DccOptions | undefined,
  pet: PetExport | undefined,
  signal: AbortSignal,
): Promise<string | null> {
  checkAbort(signal);
  if ("scene" in selection && !isValidScene(selection.scene)) throw new Error(pickText("Некорректная сцена.", "Invalid scene.", language));
  const items: ExportItem[] = planExportItems(selection, catalogue, language, pet);
  if (items.length === 0) throw new Error(pickText("Добавьте комплект в сцену.", "Add a loadout to the scene.", language));
  const files = fileRequests(selection, items);
  const session = await beginModelExport(exportRequest(selectionName(selection), format, english, files, format === "dae" ? dccOptions : undefined));
  if (session === null) return null;

  let finished = false;
  const sendAbort = () => {
    abortModelExport(session).catch(() => {});
  };
  signal.addEventListener("abort", sendAbort);
  try {
    if ("scene" in selection) {
      const { exportSceneDocument } = await import("../../viewer/export/sceneAssembly");
      await exportSceneDocument(
        selection.scene, catalogue, source, language,
        (done, total, name) => onProgress({ phase: "prepare", done, total, name }),
        async (bytes, part) => {
          checkAbort(signal);
          await writeExportGlb(session, part, bytes);
        },
        signal,
      );
    } else {
      const { makeModelExporter } = await import("../../viewer/export/exportModel");
      const names = new Map<string, string>([...catalogue.values()].map((item) => [item.id, item.originalName]));
      const exportItem = makeModelExporter(source, language, names);
      for (const [index, item] of items.entries()) {
        checkAbort(signal);
        onProgress({ phase: "prepare", done: index, total: items.length, name: item.name });
        const glb = await exportItem(item, signal);
        checkAbort(signal);
        await writeExportGlb(session, index, glb);
      }
    }
    checkAbort(signal);
    const folder = await finishModelExport(session, (message) => onProgress({ phase: message.phase, done: message.done, total: message.total }));
    finished = true;
    return folder;
  } finally {
    signal.removeEventListener("abort", sendAbort);
    if (!finished) sendAbort();
  }
}
