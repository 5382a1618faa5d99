// The frost brush in the studio: the surfaces the frost panel offers, the scope the third-person
// view frosts, the chosen brush and the strokes it paints into the records.
import { useEffect, useMemo, useState } from "react";
import type { AccessoryRecord } from "../../model/accessories/record";
import type { FrostStrokeHandler } from "../../viewer/frost/FrostBrush";
import { frostOf, setFrostOf, strokeFrost, type FrostSurface } from "../../model/frost/frostRecord";
import type { AccessorySurface } from "./accessorySurfaces";
import type { FrostBrush } from "./FrostPanel";
import { frostRecordOf, frostSurfaceOptions, studioFrostScope } from "./frostScope";
import type { StudioItemKind } from "../../model/catalog/itemKind";
import type { StudioSubject } from "./studioSubject";
import type { RecordSetter } from "./useAccessoryPlacement";

export interface FrostInputs {
  subject: Pick<StudioSubject, "item" | "glove" | "agentWeapon">;
  kind: StudioItemKind;
  surfaces: readonly AccessorySurface[];
  craft: AccessoryRecord;
  crafts: Readonly<Record<string, AccessoryRecord>>;
  setRecordOf: RecordSetter;
  /** Choosing a brush puts its surface in the view that shows it. */
  onBrush: (surface: FrostSurface) => void;
}

export type FrostBrushing = ReturnType<typeof useFrostBrush>;

export function useFrostBrush({ subject, kind, surfaces, craft, crafts, setRecordOf, onBrush }: FrostInputs) {
  const { item, glove, agentWeapon } = subject;
  const [brush, setBrushState] = useState<FrostBrush | null>(null);
  const frostSurfaces = frostSurfaceOptions(surfaces, item, kind.kind === "weapon" ? glove : null);
  const frostRecords = studioFrostScope(kind, frostSurfaces, craft, crafts);
  const frostKey = JSON.stringify(frostRecords);
  // The view keeps its frost scope while the records it holds stay the same.
  const scope = useMemo(() => frostRecords, [frostKey]);
  const weaponKey = agentWeapon?.id ?? "";
  useEffect(() => setBrushState(null), [item.id, weaponKey]);

  const setBrush = (next: FrostBrush | null) => {
    setBrushState(next);
    if (next) onBrush(next.target.surface);
  };
  const onStroke: FrostStrokeHandler = (target, stroke) => {
    const painted = frostSurfaces.find((entry) => entry.kind === target.surface);
    if (!painted) return;
    const owned = frostRecordOf(painted, craft, crafts);
    setRecordOf(painted, setFrostOf(owned, target, strokeFrost(frostOf(owned, target.slot), stroke)));
  };
  const panelSurfaces = frostSurfaces.map((entry) => ({ surface: entry, record: frostRecordOf(entry, craft, crafts) }));
  return { brush, setBrush, scope, onStroke, panelSurfaces };
}
