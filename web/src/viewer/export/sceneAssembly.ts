import type { ServerContext, Language } from "../../shared";
import type { SceneDocument } from "../../main/export/exportTypes";
import type { ExportCatalogue } from "../../main/export/exportPlan";
export async function exportSceneDocument(
  _scene: SceneDocument, _catalogue: ExportCatalogue, _source: ServerContext, _language: Language,
  _onProgress: (done: number, total: number, name: string) => void, _write: (bytes: ArrayBuffer, part: number) => Promise<void>, _signal: AbortSignal,
): Promise<void> {}
