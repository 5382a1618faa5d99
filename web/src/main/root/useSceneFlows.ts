// Scenes and shared selections from the root's side: the scene being edited, a scene, loadout or
// item sent from the browser studio, and a pasted share code.
import { useCallback, useState } from "react";
import { useText } from "../../shared";
import type { CatalogItem } from "../../model/catalog/items";
import { exportSelectionOf } from "../../model/export/exportTypes";
import type { LoadoutStore } from "../loadouts/loadoutStore";
import { newScene, type SceneDocument } from "../../model/scenes/sceneDocument";
import type { SceneStore } from "../scenes/sceneStore";
import { decodeTransferPayload } from "../scenes/transferPayload";
import type { SharedSelection } from "../share/shareCode";
import { useSceneTransfers } from "../share/useSceneTransfers";
import { useWorkspace, useWorkspaceSetter } from "../workspace/workspaceStore";
import type { LoadoutFlows } from "./useLoadoutFlows";

export interface SceneFlowInputs {
  /** Transfers are taken once the page started, the catalogue is in and no dialog of the root is open. */
  ready: boolean;
  localById: ReadonlyMap<string, CatalogItem>;
  sceneStore: SceneStore;
  loadoutStore: LoadoutStore;
  openLoadout: LoadoutFlows["openLoadout"];
  open: (item: CatalogItem) => void;
  favorites: ReadonlySet<string>;
  toggleFavorite: (id: string) => void;
  changePage: (page: "scene") => void;
  showToast: (text: string) => void;
}

export function useSceneFlows(inputs: SceneFlowInputs) {
  const { localById, sceneStore, loadoutStore, openLoadout, open, favorites, toggleFavorite, changePage, showToast } = inputs;
  const text = useText();
  const [sceneDocument, setSceneDocument] = useState<SceneDocument>(() => newScene());
  const setFinishes = useWorkspaceSetter("finishes");
  const setCrafts = useWorkspaceSetter("crafts");
  const setPetAnimations = useWorkspaceSetter("petAnimations");
  const setWelcomeMode = useWorkspaceSetter("welcomeMode");
  const setExportSelection = useWorkspaceSetter("exportSelection");
  const setFavoritesSection = useWorkspaceSetter("favoritesSection");
  const setImporting = useWorkspaceSetter("importing");
  const exportSelection = useWorkspace("exportSelection");
  const shareSelection = useWorkspace("shareSelection");
  const importing = useWorkspace("importing");
  const weaponEdit = useWorkspace("weaponEdit");

  const openScene = (scene: SceneDocument) => {
    setSceneDocument(structuredClone(scene));
    changePage("scene");
  };
  const saveScene = useCallback((scene: SceneDocument) => sceneStore.save(scene), [sceneStore]);
  // A scene, loadout or item sent from the browser studio: checked like any outside input, kept
  // in the favourites, opened, and offered for export.
  const receiveTransfer = (value: unknown) => {
    const selection = decodeTransferPayload(value, localById);
    if (selection.kind === "scene") {
      sceneStore.save(selection.scene);
      openScene(selection.scene);
    } else if (selection.kind === "loadout") {
      const { id: _id, name, ...unsaved } = selection.loadout;
      const id = loadoutStore.add(unsaved, name);
      if (id === false) throw new Error(text("Не удалось сохранить комплект.", "Could not save the loadout."));
      openLoadout({ ...selection.loadout, id });
    } else {
      const { item, finish, cosmetics, petAnimation } = selection;
      setFinishes((current) => ({ ...current, [item.id]: finish }));
      if (cosmetics) setCrafts((current) => ({ ...current, [item.id]: cosmetics }));
      if (petAnimation && item.category === "pets") setPetAnimations((current) => ({ ...current, [item.id]: petAnimation }));
      if (!favorites.has(item.id)) toggleFavorite(item.id);
      open(item);
    }
    setWelcomeMode("closed");
    setExportSelection(exportSelectionOf(selection));
    showToast(text("Сцена из браузера сохранена в Избранном.", "Your browser scene is saved in Favorites."));
  };
  useSceneTransfers(
    inputs.ready && exportSelection === null && shareSelection === null && !importing && weaponEdit === null,
    receiveTransfer,
    showToast,
  );
  const importShared = (selection: SharedSelection) => {
    if (selection.kind === "scene") {
      sceneStore.save(selection.scene);
      setFavoritesSection("scenes");
      showToast(text(`Сцена «${selection.scene.name}» добавлена в Избранное.`, `Scene “${selection.scene.name}” added to Favorites.`));
    } else {
      const { id: _id, name, ...unsaved } = selection.loadout;
      if (loadoutStore.add(unsaved, name) === false) throw new Error("Could not save the loadout.");
      setFavoritesSection("loadouts");
      showToast(text(`Комплект «${name}» добавлен в Избранное.`, `Loadout “${name}” added to Favorites.`));
    }
    setImporting(false);
  };

  return { sceneDocument, setSceneDocument, openScene, saveScene, importShared };
}
