// What the studio's views report (paint, load, scene, warnings, accessories, pet, first person),
// kept only for the item that reported it: an agent's third-person view stays mounted under first
// person and keeps its reports.
import { useCallback, useMemo, useState } from "react";
import type { DemoSource, StudioPaintStatus, StudioSceneStatus } from "../../viewer/inspect";
import type { AccessoryStatus } from "../../viewer/accessories/AccessoryLayer";
import type { FirstPersonStatus } from "../../viewer/firstPerson/FirstPersonView";
import type { ShoulderPetState } from "../../viewer/pets/ShoulderPet";

export interface ViewReports {
  key: string;
  paint: StudioPaintStatus | null;
  demo: DemoSource | null;
  load: "loading" | "ready" | "error" | null;
  scene: StudioSceneStatus | null;
  warning: string;
  accessories: AccessoryStatus | null;
  accessoryWarning: string;
  petWarning: string;
  pet: ShoulderPetState | null;
  firstPerson: FirstPersonStatus | null;
}

const noReports = (key: string): ViewReports => ({
  key, paint: null, demo: null, load: null, scene: null, warning: "", accessories: null, accessoryWarning: "", petWarning: "", pet: null, firstPerson: null,
});

export type ReportHandlers = ReturnType<typeof useViewReports>["on"];

export function useViewReports(viewKey: string) {
  const [reports, setReports] = useState<ViewReports>(() => noReports(viewKey));
  const current = reports.key === viewKey ? reports : noReports(viewKey);
  const report = useCallback(
    (change: Partial<ViewReports>) => setReports((previous) => ({ ...(previous.key === viewKey ? previous : noReports(viewKey)), ...change })),
    [viewKey],
  );
  const on = useMemo(
    () => ({
      paintStatus: (paint: StudioPaintStatus) => report({ paint }),
      source: (demo: DemoSource) => report({ demo }),
      loadState: (loaded: { state: "loading" | "ready" | "error" }) => report({ load: loaded.state }),
      sceneStatus: (scene: StudioSceneStatus) => report({ scene }),
      warning: (warning: string) => report({ warning }),
      accessories: (accessories: AccessoryStatus | null) => report({ accessories }),
      accessoryWarning: (accessoryWarning: string) => report({ accessoryWarning }),
      petWarning: (petWarning: string) => report({ petWarning }),
      petState: (pet: ShoulderPetState | null) => report({ pet }),
      firstPersonStatus: (firstPerson: FirstPersonStatus) => report({ firstPerson }),
    }),
    [report],
  );
  return { current, on };
}

/** Whether a view reported a failed asset: the model, its paint, the scene or a clip, or first person. */
export function assetFailed(current: ViewReports): boolean {
  const shown = current.firstPerson;
  const firstPersonFailed =
    shown !== null && (shown.state === "error" || (shown.state === "ready" && (shown.weaponPaint === "unavailable" || shown.glovePaint === "unavailable")));
  return current.load === "error" || current.paint === "unavailable" || current.scene?.state === "error" || Boolean(current.scene?.clipError) || firstPersonFailed;
}
