// Placeholder so the flow type-checks; replaced below.
import type { ServerContext, Language } from "../../shared";
import type { ExportItem } from "../../main/export/exportTypes";
export function makeModelExporter(_source: ServerContext, _language: Language, _names: ReadonlyMap<string, string>) {
  return async (_entry: ExportItem, _signal: AbortSignal): Promise<ArrayBuffer> => new ArrayBuffer(0);
}
