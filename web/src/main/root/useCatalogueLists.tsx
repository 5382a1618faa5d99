// The catalogue lists inside the studio's pickers and accessory choosers; each picker keeps its
// own filters in the workspace.
import type { ReactNode } from "react";
import type { CatalogueStatus } from "../../shared";
import { CatalogBrowser } from "../catalog/CatalogBrowser";
import type { CatalogItem } from "../../model/catalog/items";
import type { AccessoryChooser } from "../studio/accessoryFlows";
import type { StudioPicker } from "../studio/studioState";
import { useWorkspace, useWorkspaceSetter, type PickerFilterKey } from "../workspace/workspaceStore";
import { WEAPON_PICKER_CATEGORIES, type DerivedLists } from "./derived";

export interface CatalogueListInputs {
  lists: DerivedLists;
  catalog: { status: CatalogueStatus; retry: () => void };
  favorites: ReadonlySet<string>;
  toggleFavorite: (id: string) => void;
  browse: () => void;
  /** The ids the item, glove and weapon pickers mark as chosen. */
  selected: { item: string; gloves: string | null; weapon: string | null };
}

export function useCatalogueLists({ lists, catalog, favorites, toggleFavorite, browse, selected }: CatalogueListInputs) {
  const pickerFilters = useWorkspace("pickerFilters");
  const setPickerFilters = useWorkspaceSetter("pickerFilters");
  const list = (record: PickerFilterKey, items: CatalogItem[], pick: (item: CatalogItem) => void, extra: Partial<Parameters<typeof CatalogBrowser>[0]> = {}): ReactNode => (
    <CatalogBrowser
      compact
      items={items}
      favorites={favorites}
      toggle={toggleFavorite}
      open={pick}
      browse={browse}
      status={catalog.status}
      retry={catalog.retry}
      filters={pickerFilters[record]}
      setFilters={(update) => setPickerFilters((current) => ({ ...current, [record]: typeof update === "function" ? update(current[record]) : update }))}
      {...extra}
    />
  );

  const renderPickerList = (picker: StudioPicker, pick: (item: CatalogItem) => void) => {
    const record = picker === "items" ? "items" : picker === "gloves" ? "gloves" : "weapons";
    const shownItems = picker === "items" ? lists.withModel : picker === "gloves" ? lists.gloves : lists.agentWeapons;
    const selectedId = picker === "gloves" ? selected.gloves : picker === "agent-weapon" ? selected.weapon : selected.item;
    return list(record, shownItems, pick, {
      glovesOnly: picker === "gloves",
      allowedCategories: picker === "weapon" || picker === "agent-weapon" ? WEAPON_PICKER_CATEGORIES : undefined,
      selectedId,
    });
  };

  const renderChooserList = (kind: AccessoryChooser["kind"], pick: (item: CatalogItem) => void) =>
    list(kind, kind === "sticker" ? lists.stickers : kind === "charm" ? lists.charms : lists.pets, pick);

  return { renderPickerList, renderChooserList };
}
