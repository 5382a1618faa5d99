// One status and one warning line for the accessories of several surfaces shown at once.
import { useMemo, useRef } from "react";
import type { AccessoryStatus } from "./AccessoryLayer";

/** Loading while any surface builds, else error when any failed, else ready when any has accessories. */
export function combinedStatus(statuses: Iterable<AccessoryStatus | null>): AccessoryStatus | null {
  const all = new Set(statuses);
  if (all.has("loading")) return "loading";
  if (all.has("error")) return "error";
  return all.has("ready") ? "ready" : null;
}

/** Each text once, in the order of the surfaces. */
export const combinedWarning = (texts: Iterable<string>) => [...new Set([...texts].filter(Boolean))].join(" ");

export interface SurfaceReporters {
  status: (surface: string) => (status: AccessoryStatus | null) => void;
  warning: (surface: string) => (text: string) => void;
}

/** Stable per-surface callbacks that report the combination of every surface's latest word. */
export function useSurfaceReports(onStatus?: (status: AccessoryStatus | null) => void, onWarning?: (text: string) => void): SurfaceReporters {
  const latest = useRef({ onStatus, onWarning });
  latest.current = { onStatus, onWarning };
  return useMemo(() => {
    const statuses = new Map<string, AccessoryStatus | null>();
    const warnings = new Map<string, string>();
    const status = new Map<string, (status: AccessoryStatus | null) => void>();
    const warning = new Map<string, (text: string) => void>();
    return {
      status: (surface) => {
        let report = status.get(surface);
        if (!report) {
          report = (value) => {
            statuses.set(surface, value);
            latest.current.onStatus?.(combinedStatus(statuses.values()));
          };
          status.set(surface, report);
        }
        return report;
      },
      warning: (surface) => {
        let report = warning.get(surface);
        if (!report) {
          report = (text) => {
            warnings.set(surface, text);
            latest.current.onWarning?.(combinedWarning(warnings.values()));
          };
          warning.set(surface, report);
        }
        return report;
      },
    };
  }, []);
}
