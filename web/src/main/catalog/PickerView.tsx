// Compact chooser of stickers, charms or pets for the weapon modifiers.
import { useState } from "react";
import { CatalogBrowser } from "./CatalogBrowser";
import { DEFAULT_FILTERS, type CatalogFilters } from "./filters";
import type { CatalogItem } from "../../model/catalog/items";

export type PickerKind = "sticker" | "charm" | "pet";
const KIND_CATEGORY: Record<PickerKind, string> = { sticker: "stickers", charm: "charms", pet: "pets" };
const NO_FAVORITES: ReadonlySet<string> = new Set();
const nothing = () => {};

export interface PickerViewProps {
  kind: PickerKind;
  items: readonly CatalogItem[];
  pick: (item: CatalogItem) => void;
  favorites?: ReadonlySet<string>;
  toggle?: (id: string) => void;
  selectedId?: string | null;
}

function PickerBody({ kind, items, pick, favorites, toggle, selectedId }: PickerViewProps) {
  const [filters, setFilters] = useState<CatalogFilters>(() => ({ ...DEFAULT_FILTERS, category: KIND_CATEGORY[kind] }));
  return (
    <CatalogBrowser
      compact
      hideCategories
      hideFavorites={!toggle}
      items={items}
      favorites={favorites ?? NO_FAVORITES}
      toggle={toggle ?? nothing}
      open={pick}
      browse={nothing}
      status="ready"
      retry={nothing}
      filters={filters}
      setFilters={setFilters}
      selectedId={selectedId}
    />
  );
}

/** The filters start afresh whenever the kind changes. */
export function PickerView(props: PickerViewProps) {
  return <PickerBody key={props.kind} {...props} />;
}
