// Lists the root derives from the catalogue for the workspace, its pickers and accessory names.
import type { CatalogItem } from "../../model/catalog/items";
import { hasModel, isNativeSticker, isPaintItem } from "../../model/catalog/itemKind";
import { untouchedFinish, NEUTRAL_FINISH, type Finish } from "../../model/catalog/wear";
import { isRootWeapon } from "./openItem";

/** Facets the two weapon pickers allow. */
export const WEAPON_PICKER_CATEGORIES: ReadonlySet<string> = new Set(["all", "knives", "rifles", "pistols", "mid", "other"]);

export interface DerivedLists {
  agentWeapons: CatalogItem[];
  gloves: CatalogItem[];
  stickers: CatalogItem[];
  charms: CatalogItem[];
  pets: CatalogItem[];
  withModel: CatalogItem[];
  accessoryNames: Map<string, string>;
}

export function deriveLists(items: readonly CatalogItem[]): DerivedLists {
  const lists: DerivedLists = { agentWeapons: [], gloves: [], stickers: [], charms: [], pets: [], withModel: [], accessoryNames: new Map() };
  for (const item of items) {
    if (isRootWeapon(item)) lists.agentWeapons.push(item);
    if (isPaintItem(item) && item.category === "gloves") lists.gloves.push(item);
    if (isNativeSticker(item)) lists.stickers.push(item);
    if (item.category === "charms" && item.localProp === true) lists.charms.push(item);
    // "pet-1" has a model but is no pet that can sit on a shoulder.
    if (item.category === "pets" && item.localProp === true && item.id !== "pet-1") lists.pets.push(item);
    if (hasModel(item)) lists.withModel.push(item);
    lists.accessoryNames.set(item.id, item.originalName);
  }
  return lists;
}

/** The finish an item shows: the open copy's when it is a copy of this item, else the stored one, else the untouched one. */
export function finishFor(item: CatalogItem | null | undefined, stored: Readonly<Record<string, Finish>>, copy?: { itemId: string; finish: Finish } | null): Finish {
  if (!item) return NEUTRAL_FINISH;
  if (copy && copy.itemId === item.id) return copy.finish;
  return Object.hasOwn(stored, item.id) ? stored[item.id] : untouchedFinish(item);
}
