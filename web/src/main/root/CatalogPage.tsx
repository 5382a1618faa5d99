// The catalogue page; its filters live in the workspace so they outlive the page.
import { CatalogBrowser } from "../catalog/CatalogBrowser";
import type { CatalogItem } from "../../model/catalog/items";
import { useWorkspace, useWorkspaceSetter } from "../workspace/workspaceStore";
import type { RootCatalogue } from "./useRootCatalogue";

export interface CatalogPageProps {
  catalog: RootCatalogue["catalog"];
  favorites: ReadonlySet<string>;
  toggleFavorite: (id: string) => void;
  open: (item: CatalogItem) => void;
  browse: () => void;
  selectedId: string;
}

export function CatalogPage({ catalog, favorites, toggleFavorite, open, browse, selectedId }: CatalogPageProps) {
  const filters = useWorkspace("catalogFilters");
  const setFilters = useWorkspaceSetter("catalogFilters");
  return (
    <CatalogBrowser
      items={catalog.items}
      favorites={favorites}
      toggle={toggleFavorite}
      open={open}
      browse={browse}
      status={catalog.status}
      retry={catalog.retry}
      filters={filters}
      setFilters={setFilters}
      selectedId={selectedId}
    />
  );
}
