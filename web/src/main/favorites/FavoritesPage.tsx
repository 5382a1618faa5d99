// The favourites page: favourite items and item copies, saved loadouts and saved scenes.
import { useMemo } from "react";
import { useText, type CatalogueStatus } from "../../shared";
import type { AccessoryRecord } from "../../model/accessories/record";
import { CatalogBrowser } from "../catalog/CatalogBrowser";
import type { CatalogItem } from "../../model/catalog/items";
import type { Finish } from "../../model/catalog/wear";
import type { AgentLoadout } from "../../model/loadouts/loadoutRecord";
import type { LoadoutStore } from "../loadouts/loadoutStore";
import { SavedLoadoutCards } from "../loadouts/SavedLoadoutCards";
import type { SceneDocument } from "../../model/scenes/sceneDocument";
import type { SceneStore } from "../scenes/sceneStore";
import type { ItemCopy, ItemCopyStore } from "./itemCopyStore";
import { ScenesList } from "./ScenesList";
import { useWorkspace, useWorkspaceSetter, useWorkspaceStore } from "../workspace/workspaceStore";
import { exportSelectionOf } from "../../model/export/exportTypes";
import { finishFor } from "../root/derived";

export type FavoritesSection = "items" | "loadouts" | "scenes";

/** What the export and share dialogs receive from this page. */
export type FavoritesSelection =
  | { kind: "item"; item: CatalogItem; finish: Finish; cosmetics?: AccessoryRecord; petAnimation?: string }
  | { kind: "loadout"; loadout: AgentLoadout }
  | { kind: "scene"; scene: SceneDocument };

export interface FavoritesPageProps {
  catalog: { items: readonly CatalogItem[]; byId: ReadonlyMap<string, CatalogItem>; status: CatalogueStatus; retry: () => void };
  favorites: ReadonlySet<string>;
  toggleFavorite: (id: string) => void;
  copies: ItemCopyStore;
  loadouts: LoadoutStore;
  scenes: SceneStore;
  currentItemId: string;
  openItem: (item: CatalogItem) => void;
  openLoadout: (loadout: AgentLoadout) => void;
  openScene: (scene: SceneDocument) => void;
  newScene: () => void;
  browse: () => void;
  browseAgents: () => void;
  showToast: (text: string) => void;
}

/** The copy's item marked with the copy, as the card for it shows it. */
export function copyCardItem(item: CatalogItem, copy: ItemCopy): CatalogItem {
  return { ...item, favoriteCopy: { id: copy.id, number: copy.number, finish: copy.finish, statTrak: copy.cosmetics?.statTrak !== undefined } };
}

export function FavoritesPage(props: FavoritesPageProps) {
  const { catalog, favorites, toggleFavorite, copies, loadouts, scenes, showToast } = props;
  const section = useWorkspace("favoritesSection");
  const setSection = useWorkspaceSetter("favoritesSection");
  const filters = useWorkspace("favoritesFilters");
  const setFilters = useWorkspaceSetter("favoritesFilters");
  // The workspace's own state of an item, and the root's dialogs this page opens.
  const store = useWorkspaceStore();
  const openCopyId = useWorkspace("studio").copyId;
  const finishes = useWorkspace("finishes");
  const crafts = useWorkspace("crafts");
  const petAnimations = useWorkspace("petAnimations");
  const onExport = (chosen: FavoritesSelection) => store.set("exportSelection", exportSelectionOf(chosen));
  const onShare = (chosen: FavoritesSelection) => chosen.kind !== "item" && store.set("shareSelection", chosen);
  const text = useText();
  const copyItems = useMemo(
    () =>
      copies.copies.flatMap((copy) => {
        const item = catalog.byId.get(copy.itemId);
        return item ? [copyCardItem(item, copy)] : [];
      }),
    [copies.copies, catalog.byId],
  );
  const shownItems = useMemo(() => [...catalog.items, ...copyItems], [catalog.items, copyItems]);
  const favoriteCount = useMemo(() => [...favorites].filter((id) => catalog.byId.has(id)).length, [favorites, catalog.byId]);

  const copyOf = (item: CatalogItem) => copies.copies.find((copy) => copy.id === item.favoriteCopy?.id);
  const cardState = (item: CatalogItem) => {
    const copy = copyOf(item);
    if (!copy) return { finish: finishFor(item, finishes), cosmetics: crafts[item.id], petAnimation: petAnimations[item.id] };
    const state: { finish: Finish; cosmetics?: AccessoryRecord; petAnimation?: string } = { finish: copy.finish };
    if (copy.cosmetics) state.cosmetics = copy.cosmetics;
    if (copy.petAnimation) state.petAnimation = copy.petAnimation;
    return state;
  };
  const duplicateCard = (item: CatalogItem) => {
    const added = copies.add(item.id, cardState(item));
    showToast(added ? text("Копия предмета сохранена.", "Item copied to Favorites.") : text("Не удалось создать копию предмета.", "Could not duplicate the item."));
  };
  const removeCard = (item: CatalogItem) => {
    const copy = item.favoriteCopy;
    if (!copy) {
      toggleFavorite(item.id);
      return;
    }
    if (!copies.remove(copy.id)) showToast(text("Не удалось убрать копию.", "Could not remove the copy."));
    else if (copy.id === openCopyId) store.set("studio", (current) => ({ ...current, copyId: null }));
  };
  const exportCard = (item: CatalogItem) => {
    const { favoriteCopy: _copy, ...plain } = item;
    onExport({ kind: "item", item: plain, ...cardState(item) });
  };

  const sections: { id: FavoritesSection; ru: string; en: string; count: number }[] = [
    { id: "items", ru: "Предметы", en: "Items", count: copyItems.length + favoriteCount },
    { id: "loadouts", ru: "Комплекты", en: "Loadouts", count: loadouts.loadouts.length },
    { id: "scenes", ru: "Сцены", en: "Scenes", count: scenes.scenes.length },
  ];

  return (
    <div className="favorites-page">
      <header className="favorites-heading">
        <h1>{text("Избранное", "Favorites")}</h1>
        <button type="button" onClick={() => store.set("importing", true)}>
          {text("Импорт по коду", "Import by code")}
        </button>
      </header>
      <div className="favorites-sections" role="group" aria-label={text("Разделы избранного", "Favorites sections")}>
        {sections.map((entry) => (
          <button key={entry.id} type="button" aria-pressed={section === entry.id} onClick={() => setSection(entry.id)}>
            {text(entry.ru, entry.en)} <span className="favorites-count">{entry.count}</span>
          </button>
        ))}
      </div>
      {section === "items" ? (
        <CatalogBrowser
          items={shownItems}
          favorites={favorites}
          toggle={toggleFavorite}
          open={props.openItem}
          favoritesOnly
          hideTitle
          browse={props.browse}
          status={catalog.status}
          retry={catalog.retry}
          filters={filters}
          setFilters={setFilters}
          duplicate={duplicateCard}
          remove={removeCard}
          exportItem={exportCard}
          selectedId={openCopyId ?? props.currentItemId}
        />
      ) : null}
      {section === "loadouts" ? (
        <SavedLoadoutCards
          loadouts={loadouts.loadouts}
          catalog={catalog.byId}
          onOpen={props.openLoadout}
          onColor={(id, color) => {
            if (!loadouts.setColor(id, color)) showToast(text("Не удалось сохранить цвет.", "Could not save the color."));
          }}
          onExport={(loadout) => onExport({ kind: "loadout", loadout })}
          onShare={(loadout) => onShare({ kind: "loadout", loadout })}
          onDuplicate={(id) =>
            showToast(
              loadouts.duplicate(id)
                ? text("Копия комплекта сохранена.", "Loadout copied to Favorites.")
                : text("Не удалось создать копию комплекта.", "Could not duplicate the loadout."),
            )
          }
          onRemove={(id) =>
            showToast(
              loadouts.remove(id)
                ? text("Комплект убран из избранного.", "Loadout removed from favorites.")
                : text("Не удалось удалить комплект.", "Could not remove the loadout."),
            )
          }
          onBrowse={props.browseAgents}
        />
      ) : null}
      {section === "scenes" ? (
        <ScenesList
          scenes={scenes.scenes}
          catalog={catalog.byId}
          onOpen={props.openScene}
          onExport={(scene) => onExport({ kind: "scene", scene })}
          onShare={(scene) => onShare({ kind: "scene", scene })}
          onRemove={scenes.remove}
          onDuplicate={(id) => {
            try {
              scenes.duplicate(id);
              showToast(text("Копия сцены сохранена.", "Scene copied to Favorites."));
              return true;
            } catch {
              showToast(text("Не удалось создать копию сцены.", "Could not duplicate the scene."));
              return false;
            }
          }}
          onNew={props.newScene}
        />
      ) : null}
    </div>
  );
}
