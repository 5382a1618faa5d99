// The load state machine of the third-person view: a load per request key; a result is shown only
// while its key is current, and a load the view has moved on from releases itself.
import { useEffect, useRef, useState } from "react";
import type { ServerContext } from "../../shared/modelCommands";
import type { DownloadReport } from "../models/downloadEstimate";
import { isAbort } from "../models/modelLoader";
import { loadStudioModel, type StudioGeometry, type StudioLoad } from "./loadStudioModel";
import { studioModelKey, type StudioModelRequest } from "./modelRequest";

export type StudioModelState = { state: "loading" } | { state: "ready"; geometry: StudioGeometry } | { state: "error"; message: string };

const LOADING: StudioModelState = { state: "loading" };

export function useStudioModel(request: StudioModelRequest, source: ServerContext, report: (progress: DownloadReport | null) => void): { key: string; model: StudioModelState } {
  const key = studioModelKey(request);
  const [finished, setFinished] = useState<{ key: string; model: StudioModelState } | null>(null);
  const latest = useRef({ request, report });
  latest.current = { request, report };
  const { server, clientOnly } = source;
  // A result belongs to the key and the source it was loaded from.
  const loadId = `${key}|${server ?? ""}|${clientOnly}`;

  useEffect(() => {
    const abort = new AbortController();
    let load: StudioLoad | null = null;
    const progress = (next: DownloadReport | null) => {
      if (!abort.signal.aborted) latest.current.report(next);
    };
    loadStudioModel(latest.current.request, { source: { ...source, server, clientOnly }, signal: abort.signal, progress }).then(
      (result) => {
        if (abort.signal.aborted) return result.release();
        load = result;
        setFinished({ key: loadId, model: { state: "ready", geometry: result.geometry } });
      },
      (error: unknown) => {
        if (abort.signal.aborted || isAbort(error)) return;
        setFinished({ key: loadId, model: { state: "error", message: error instanceof Error ? error.message : String(error) } });
      },
    );
    return () => {
      abort.abort();
      load?.release();
    };
    // The load id names everything the request and the source hold.
  }, [loadId]);

  return { key, model: finished?.key === loadId ? finished.model : LOADING };
}
