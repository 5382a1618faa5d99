// The steps of choosing and placing an accessory: chooser titles, the slot a sticker pick
// produces, the placement's texts and which accessory tab the panel shows.
import { isStickerId, setCharmSlot, setStickerSlot, SLOT_COUNT, type AccessoryRecord, type StickerSlot } from "../../model/accessories/record";
import type { Placement } from "../../model/accessories/placementRecord";
import type { SurfaceKind } from "./accessorySurfaces";
import type { StudioSection } from "./sections";

export type AccessoryKind = "sticker" | "charm";
export type AccessoryTab = "wear" | "gloves" | "sticker" | "charm" | "stattrak" | "nametag";

export interface AccessoryChooser {
  kind: "pet" | AccessoryKind;
  slot: number;
}

export interface PlacementState {
  target: { kind: AccessoryKind; slot: number };
  surface: SurfaceKind;
  record: AccessoryRecord;
  itemId: string;
  point: Placement | null;
  rotation: number;
  interaction: "move" | "rotate";
  randomRequest: number;
}

export function chooserTitle(chooser: AccessoryChooser): string {
  if (chooser.kind === "pet") return "Shoulder pet";
  return `${chooser.kind === "charm" ? "Choose a charm for slot " : "Choose a sticker for slot "}${chooser.slot + 1}`;
}

/** A picked sticker keeps the slot's earlier size, wear and placement, with rotation 0 by default. */
export function pickedSticker(record: AccessoryRecord, slot: number, id: string): AccessoryRecord {
  const previous = record.stickers[slot] ?? {};
  return setStickerSlot(record, slot, { rotation: 0, wear: 0, scale: 1, ...previous, id });
}

export function startPlacement(record: AccessoryRecord, surface: SurfaceKind, kind: AccessoryKind, slot: number, id: string): PlacementState {
  const edited = kind === "sticker" ? pickedSticker(record, slot, id) : setCharmSlot(record, slot, { ...(record.charms[slot] ?? {}), id });
  const sticker = kind === "sticker" ? edited.stickers[slot] : null;
  // The slot's placement stays until the user picks another point or resets it.
  const point = (kind === "sticker" ? sticker?.placement : edited.charms[slot]?.placement) ?? null;
  return {
    target: { kind, slot }, surface, record: edited, itemId: id, point, rotation: sticker?.rotation ?? 0, interaction: "move", randomRequest: 0,
  };
}

/** The edited record with the picked point (and for stickers the rotation) written into the slot. */
export function finishPlacement(placement: PlacementState): AccessoryRecord {
  const { record, target, point } = placement;
  if (target.kind === "charm") {
    const charm = record.charms[target.slot];
    if (!charm) return record;
    const { placement: _old, ...rest } = charm;
    return setCharmSlot(record, target.slot, point ? { ...rest, placement: point } : rest);
  }
  const sticker = record.stickers[target.slot];
  if (!sticker) return record;
  const { placement: _old, ...rest } = sticker;
  const placed: StickerSlot = { ...rest, rotation: placement.rotation };
  return setStickerSlot(record, target.slot, point ? { ...placed, placement: point } : placed);
}

export function placementHint(placement: PlacementState): string {
  if (placement.target.kind === "charm") return "Drag to mount · Enter to apply";
  return placement.interaction === "move" ? "Drag to move · R to rotate · Enter to apply" : "Drag to rotate · M to move · Enter to apply";
}

/** The accessory tab the two-tab weapon panel shows for the studio's section. */
export function shownAccessoryTab(section: StudioSection, last: AccessoryTab, weaponSurface: boolean): AccessoryTab {
  if (!weaponSurface) return "charm";
  if (section === "finish") return "wear";
  if (section === "gloves") return "gloves";
  return last === "wear" || last === "gloves" ? "sticker" : last;
}

/** The studio section a chosen accessory tab opens. */
export function sectionOfTab(tab: AccessoryTab): StudioSection {
  return tab === "wear" ? "finish" : tab === "gloves" ? "gloves" : "accessories";
}

export const usedSlots = (slots: readonly unknown[]) => slots.slice(0, SLOT_COUNT).filter((slot) => slot !== null && slot !== undefined).length;

export { isStickerId };
