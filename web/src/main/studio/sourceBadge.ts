// The badge beside the heading: where the shown model came from, or why there is none yet.
import type { DemoSource, StudioPaintStatus } from "../../viewer/inspect";
import type { FirstPersonStatus } from "../../viewer/firstPerson/FirstPersonView";
import type { StudioView } from "./viewChoice";

export type BadgeState = "ready" | "error" | "loading";

export interface BadgeInput {
  view: StudioView;
  /** Reported by the demo view. */
  demoSource: DemoSource | null;
  /** Load state of the first-person view. */
  firstPersonState: FirstPersonStatus["state"] | null;
  /** Paint status of the third-person view. */
  paintStatus: StudioPaintStatus | null;
  server: boolean;
}

export interface SourceBadge {
  state: BadgeState;
  ru: string;
  en: string;
}

export function sourceBadge(input: BadgeInput): SourceBadge {
  const ready =
    input.view === "demo" ? input.demoSource === "game"
    // A rig that shows nothing from its eye still came from the source: the view says the rest.
    : input.view === "first-person" ? input.firstPersonState === "ready" || input.firstPersonState === "unseen"
    : input.paintStatus === "painted" || input.paintStatus === "base";
  if (ready) {
    return input.server && input.view !== "demo"
      ? { state: "ready", ru: "Сервер", en: "Server" }
      : { state: "ready", ru: "Локально", en: "Local" };
  }
  // The demo view falls back to its stand-in knife only when its own files cannot be read.
  const failed =
    input.view === "first-person" ? input.firstPersonState === "error"
    : input.view === "demo" ? input.demoSource === "preview"
    : input.paintStatus === "unavailable";
  if (failed) return { state: "error", ru: "Ресурс недоступен", en: "Asset unavailable" };
  return { state: "loading", ru: "Загрузка 3D", en: "Loading 3D" };
}
