// The load state machine of the third-person view: a load per request key; a result is shown only
// while its key is current, and a load the view has moved on from releases itself. A view that goes
// away keeps its model (keptModels.ts), and a view that comes back to it shows it at once.
import { useEffect, useRef, useState } from "react";
import type { ServerContext } from "../../shared/modelCommands";
import type { DownloadReport } from "../models/downloadEstimate";
import { isAbort } from "../models/modelLoader";
import { keepModel, keptModel, takeKeptModel } from "./keptModels";
import { loadStudioModel, type StudioGeometry, type StudioLoad } from "./loadStudioModel";
import { studioModelKey, type StudioModelRequest } from "./modelRequest";

export type StudioModelState = { state: "loading" } | { state: "ready"; geometry: StudioGeometry } | { state: "error"; message: string };

const LOADING: StudioModelState = { state: "loading" };

type Finished = { key: string; model: StudioModelState };

const ready = (key: string, geometry: StudioGeometry): Finished => ({ key, model: { state: "ready", geometry } });

export function useStudioModel(request: StudioModelRequest, source: ServerContext, report: (progress: DownloadReport | null) => void): { key: string; model: StudioModelState } {
  const key = studioModelKey(request);
  const { server, clientOnly } = source;
  // A result belongs to the key and the source it was loaded from.
  const loadId = `${key}|${server ?? ""}|${clientOnly}`;
  // A fresh view counts its retries from 0 again, so a kept model is found without the count.
  const keptId = `${studioModelKey({ ...request, attempt: 0 })}|${server ?? ""}|${clientOnly}`;
  const [finished, setFinished] = useState<Finished | null>(() => {
    const held = keptModel(keptId);
    return held ? ready(loadId, held.geometry) : null;
  });
  const latest = useRef({ request, report });
  latest.current = { request, report };

  // Declared before the load so that its clean-up runs first when the view goes away: the load's
  // clean-up then keeps the model instead of releasing it.
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    const abort = new AbortController();
    let load: StudioLoad | null = takeKeptModel(keptId);
    if (load) {
      const geometry = load.geometry;
      setFinished((shown) => (shown?.key === loadId && shown.model.state === "ready" && shown.model.geometry === geometry ? shown : ready(loadId, geometry)));
    } else {
      const progress = (next: DownloadReport | null) => {
        if (!abort.signal.aborted) latest.current.report(next);
      };
      loadStudioModel(latest.current.request, { source: { ...source, server, clientOnly }, signal: abort.signal, progress }).then(
        (result) => {
          if (abort.signal.aborted) return result.release();
          load = result;
          setFinished(ready(loadId, result.geometry));
        },
        (error: unknown) => {
          if (abort.signal.aborted || isAbort(error)) return;
          setFinished({ key: loadId, model: { state: "error", message: error instanceof Error ? error.message : String(error) } });
        },
      );
    }
    return () => {
      abort.abort();
      if (load && !mounted.current) keepModel(keptId, load);
      else load?.release();
    };
    // The load id names everything the request and the source hold; the kept id follows from it.
  }, [loadId]);

  return { key, model: finished?.key === loadId ? finished.model : LOADING };
}
