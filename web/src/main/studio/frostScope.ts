// Frost in the studio: the surfaces the frost panel offers and what the third-person view frosts.
import { emptyAccessoryRecord, type AccessoryRecord } from "../../model/accessories/record";
import type { FrostRecords, FrostSurface } from "../../model/frost/frostRecord";
import type { FrostScope } from "../../viewer/frost/FrostLayer";
import type { CatalogItem } from "../../model/catalog/items";
import type { AccessorySurface } from "./accessorySurfaces";
import type { StudioItemKind } from "../../model/catalog/itemKind";

/** How the frost panel names each surface. */
export const FROST_SURFACE_LABELS: Record<FrostSurface, [string, string]> = {
  weapon: ["Оружие", "Weapon"], gloves: ["Перчатки", "Gloves"], agent: ["Агент", "Agent"], pet: ["Питомец", "Pet"], item: ["Предмет", "Item"],
};

const EMPTY: AccessoryRecord = Object.freeze(emptyAccessoryRecord()) as AccessoryRecord;

/** A surface the frost panel offers: an accessory surface, or a plain item frosting as a whole. */
export interface FrostSurfaceOption {
  kind: FrostSurface;
  itemId: string;
  name: string;
}

/** A weapon's chosen gloves frost too: they are painted held in hand, in first person. */
export function frostSurfaceOptions(surfaces: readonly AccessorySurface[], item: CatalogItem, heldGloves: CatalogItem | null = null): FrostSurfaceOption[] {
  const options: FrostSurfaceOption[] = surfaces.length > 0 ? [...surfaces] : [{ kind: "item", itemId: item.id, name: item.name }];
  if (heldGloves && !options.some((option) => option.kind === "gloves")) options.push({ kind: "gloves", itemId: heldGloves.id, name: heldGloves.name });
  return options;
}

/** The weapon's record is the studio's own; every other surface reads its item's entry. */
export function frostRecordOf(option: FrostSurfaceOption, craft: AccessoryRecord, crafts: Readonly<Record<string, AccessoryRecord>>): AccessoryRecord {
  if (option.kind === "weapon") return craft;
  return Object.hasOwn(crafts, option.itemId) ? crafts[option.itemId] : EMPTY;
}

/** The third-person view's frost: agents by part, every other item as its one surface. */
export function studioFrostScope(
  kind: StudioItemKind, options: readonly FrostSurfaceOption[], craft: AccessoryRecord, crafts: Readonly<Record<string, AccessoryRecord>>,
): FrostScope {
  const records: FrostRecords = {};
  for (const option of options) records[option.kind] = frostRecordOf(option, craft, crafts);
  if (kind.kind === "agent") return { mode: { mode: "agent" }, records };
  const surface: FrostSurface = kind.kind === "weapon" ? "weapon" : kind.kind === "glove" ? "gloves" : kind.kind === "pet" ? "pet" : "item";
  return { mode: { mode: "item", surface }, records: { [surface]: records[surface] } };
}
