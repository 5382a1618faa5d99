// The surfaces of the shown item that accessories can go on, and the record each one edits.
import { emptyAccessoryRecord, hasAccessories, type AccessoryRecord } from "../../model/accessories/record";
import type { CatalogItem } from "../../model/catalog/items";
import type { StudioItemKind } from "../../model/catalog/itemKind";

export type SurfaceKind = "weapon" | "gloves" | "agent" | "pet";

export interface AccessorySurface {
  kind: SurfaceKind;
  /** The item whose record the surface edits. */
  itemId: string;
  name: string;
}

export interface SurfaceInput {
  item: CatalogItem;
  kind: StudioItemKind;
  agentWeapon: CatalogItem | null;
  glove: CatalogItem | null;
  shoulderPet: string | null;
  craft: AccessoryRecord;
  names: ReadonlyMap<string, string>;
}

export function accessorySurfaces(input: SurfaceInput): AccessorySurface[] {
  const { item, kind, agentWeapon, glove, shoulderPet, craft, names } = input;
  const surfaces: AccessorySurface[] = [];
  const weapon = kind.kind === "agent" ? agentWeapon : kind.kind === "weapon" ? item : null;
  if (weapon) surfaces.push({ kind: "weapon", itemId: weapon.id, name: weapon.name });
  const gloves = kind.kind === "glove" ? item : kind.kind === "agent" || (kind.kind === "weapon" && hasAccessories(craft)) ? glove : null;
  if (gloves) surfaces.push({ kind: "gloves", itemId: gloves.id, name: gloves.name });
  if (kind.kind === "agent") surfaces.push({ kind: "agent", itemId: item.id, name: item.name });
  if (kind.kind === "pet") surfaces.push({ kind: "pet", itemId: item.id, name: item.name });
  else if (kind.kind === "agent" && shoulderPet) surfaces.push({ kind: "pet", itemId: shoulderPet, name: names.get(shoulderPet) ?? shoulderPet });
  return surfaces;
}

/** The chosen surface when it is offered, else the first one. */
export function surfaceInUse(surfaces: readonly AccessorySurface[], chosen: SurfaceKind): AccessorySurface | null {
  return surfaces.find((surface) => surface.kind === chosen) ?? surfaces[0] ?? null;
}

/** The weapon's record is the studio's own; every other surface reads its item's entry. */
export function surfaceRecord(surface: AccessorySurface, craft: AccessoryRecord, crafts: Readonly<Record<string, AccessoryRecord>>): AccessoryRecord {
  if (surface.kind === "weapon") return craft;
  return Object.hasOwn(crafts, surface.itemId) ? crafts[surface.itemId] : emptyAccessoryRecord();
}
