// Accessories in the studio: the surface in use and its record, the open chooser, and a running
// placement of a sticker or charm with its confirmation.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { PlacementRequest } from "../../viewer/accessories/PlacementPointer";
import { emptyAccessoryRecord, hasAccessories, isCharmId, isStickerId, type AccessoryRecord } from "../../model/accessories/record";
import type { FrostSurface } from "../../model/frost/frostRecord";
import type { SurfaceCrafts } from "../../viewer/inspect/viewProps";
import type { CatalogItem } from "../../model/catalog/items";
import {
  finishPlacement, startPlacement, type AccessoryChooser as ChooserState, type AccessoryKind, type AccessoryTab, type PlacementState,
} from "./accessoryFlows";
import { accessorySurfaces, surfaceInUse, surfaceRecord, type SurfaceKind } from "./accessorySurfaces";
import type { StudioItemKind } from "../../model/catalog/itemKind";
import type { StudioSection } from "./sections";
import type { StudioSubject } from "./studioSubject";

const NO_RECORDS: Readonly<Record<string, AccessoryRecord>> = Object.freeze({});
const EMPTY_RECORD = emptyAccessoryRecord();
const CONFIRMATION_MS = 1400;

export type RecordSetter = (target: { kind: FrostSurface; itemId: string }, next: AccessoryRecord) => void;

/** Writes a surface's record: the weapon's through the subject's own record, the others by item id. */
export function useRecordSetter({ setCraft, setSurfaceCraft }: Pick<StudioSubject, "setCraft" | "setSurfaceCraft">): RecordSetter {
  return useCallback(
    (target, next) => (target.kind === "weapon" ? setCraft?.(next) : setSurfaceCraft?.(target.itemId, next)),
    [setCraft, setSurfaceCraft],
  );
}

export interface AccessoryInputs {
  subject: StudioSubject;
  kind: StudioItemKind;
  agent: boolean;
  names: ReadonlyMap<string, string>;
  openSection: (section: StudioSection | null) => void;
  setRecordOf: RecordSetter;
}

export type AccessoryPlacement = ReturnType<typeof useAccessoryPlacement>;

export function useAccessoryPlacement({ subject, kind, agent, names, openSection, setRecordOf }: AccessoryInputs) {
  const { item, agentWeapon, glove } = subject;
  const craft = subject.craft ?? EMPTY_RECORD;
  const crafts = subject.crafts ?? NO_RECORDS;
  const [surfaceChoice, setSurfaceChoice] = useState<SurfaceKind>("weapon");
  const [accessoryTab, setAccessoryTab] = useState<AccessoryTab>("wear");
  const [selectedSlots, setSelectedSlots] = useState({ sticker: 0, charm: 0 });
  const [chooser, setChooser] = useState<ChooserState | null>(null);
  const [placement, setPlacement] = useState<PlacementState | null>(null);
  const [confirmation, setConfirmation] = useState<string | null>(null);
  const surfaces = accessorySurfaces({ item, kind, agentWeapon, glove, shoulderPet: agent ? subject.shoulderPet ?? null : null, craft, names });
  const surface = surfaceInUse(surfaces, surfaceChoice);
  const record = surface ? surfaceRecord(surface, craft, crafts) : null;
  const anyAccessories = surfaces.some((entry) => hasAccessories(surfaceRecord(entry, craft, crafts)));
  // The records of the surfaces besides the weapon, the one being placed on as edited.
  const surfaceCrafts: SurfaceCrafts = {};
  for (const entry of surfaces) {
    if (entry.kind !== "weapon") surfaceCrafts[entry.kind] = placement?.surface === entry.kind ? placement.record : surfaceRecord(entry, craft, crafts);
  }
  const twoTabs = !agent && surfaces.some((entry) => entry.kind === "weapon");
  const placing = placement !== null;
  const weaponKey = agentWeapon?.id ?? "";
  useEffect(() => {
    setChooser(null);
    setPlacement(null);
  }, [item.id, weaponKey]);
  useEffect(() => {
    if (!confirmation) return;
    const timer = setTimeout(() => setConfirmation(null), CONFIRMATION_MS);
    return () => clearTimeout(timer);
  }, [confirmation]);

  const beginPlacement = (accessory: AccessoryKind, slot: number, id: string) => {
    if (!surface || !record) return;
    setPlacement(startPlacement(record, surface.kind, accessory, slot, id));
    setSelectedSlots((current) => ({ ...current, [accessory]: slot }));
    setAccessoryTab(accessory);
    openSection("accessories");
  };
  const applyPlacement = useCallback(() => {
    setPlacement((current) => {
      if (!current) return null;
      const target = surfaces.find((entry) => entry.kind === current.surface);
      if (target) setRecordOf(target, finishPlacement(current));
      setConfirmation(current.target.kind === "charm" ? "Charm attached" : "Sticker applied");
      return null;
    });
  }, [surfaces, setRecordOf]);
  // The view showing the placement's surface draws the record being edited and takes the pointer.
  const accessoryPlacement = useMemo<PlacementRequest | null>(
    () =>
      placement
        ? {
            surface: placement.surface,
            kind: placement.target.kind, slot: placement.target.slot, point: placement.point, rotation: placement.rotation,
            interaction: placement.interaction, randomRequest: placement.randomRequest,
            scale: placement.record.stickers[placement.target.slot]?.scale ?? 1,
            onPick: (point) => setPlacement((now) => now && { ...now, point }),
            onApply: (point, rotation) => setPlacement((now) => now && { ...now, point: point ?? now.point, rotation }),
          }
        : null,
    [placement],
  );
  const pickAccessory = (chosen: CatalogItem) => {
    const current = chooser;
    setChooser(null);
    if (!current) return;
    if (current.kind === "pet") subject.setShoulderPet?.(chosen.id);
    else if (current.kind === "sticker" ? isStickerId(chosen.id) : isCharmId(chosen.id)) beginPlacement(current.kind, current.slot, chosen.id);
  };
  const selectSlot = (accessory: AccessoryKind, slot: number) => setSelectedSlots((current) => ({ ...current, [accessory]: slot }));

  return {
    craft, crafts, surfaces, surface, record, anyAccessories, surfaceCrafts, twoTabs, placing, placement, setPlacement, chooser, setChooser,
    confirmation, accessoryTab, setAccessoryTab, selectedSlots, selectSlot, setSurfaceChoice, beginPlacement, applyPlacement, accessoryPlacement,
    pickAccessory, setRecordOf,
  };
}
