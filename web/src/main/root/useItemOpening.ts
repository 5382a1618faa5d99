// Opening things from anywhere on the page: an item into the studio or its item page, a case's
// contents, the agent catalogue, and the local game files as the model source.
import { useCallback } from "react";
import { invoke, storeAssetServer, useText } from "../../shared";
import { DEFAULT_FILTERS } from "../catalog/filters";
import type { CatalogItem } from "../../model/catalog/items";
import { useWorkspaceSetter } from "../workspace/workspaceStore";
import { heldItem, weaponInHandId, withDefaultAnimation } from "./animationState";
import { isRootWeapon, openItem, pushPreview } from "./openItem";
import type { PageNavigation } from "./usePageNavigation";
import type { RootCatalogue } from "./useRootCatalogue";
import type { StudioSelection } from "./useStudioSelection";

export type ItemOpening = ReturnType<typeof useItemOpening>;

export function useItemOpening(
  { catalog, setServer }: Pick<RootCatalogue, "catalog" | "setServer">,
  { studio, currentItem, agentWeapons }: Pick<StudioSelection, "studio" | "currentItem" | "agentWeapons">,
  { page, preview, setPreview, changePage }: Pick<PageNavigation, "page" | "preview" | "setPreview" | "changePage">,
  showToast: (text: string) => void,
) {
  const text = useText();
  const setStudio = useWorkspaceSetter("studio");
  const setCatalogFilters = useWorkspaceSetter("catalogFilters");

  const open = useCallback(
    (item: CatalogItem) => {
      const outcome = openItem(studio, item, { current: currentItem, page, preview, isAgentWeapon: (id) => agentWeapons.has(id) });
      // An agent opened from another item plays the default clip of the weapon it was given.
      const fromOther = item.category === "agents" && currentItem.category !== "agents" && outcome.kind === "inspect";
      const armed = fromOther ? heldItem(weaponInHandId(outcome.studio), catalog.byId, isRootWeapon) : null;
      setStudio(fromOther ? withDefaultAnimation(outcome.studio, armed) : outcome.studio);
      if (outcome.kind === "preview") setPreview(outcome.preview);
      changePage(outcome.page);
    },
    [studio, currentItem, page, preview, agentWeapons, changePage, catalog.byId, setStudio, setPreview],
  );

  // A case on the stage offers its contents: its item page is pushed over the studio.
  const hasContents = (currentItem.contains ?? []).some((id) => catalog.byId.has(id));
  const showContents = useCallback(() => {
    setPreview(pushPreview(currentItem, page, preview));
    changePage("preview");
  }, [currentItem, page, preview, changePage, setPreview]);

  const browse = useCallback(() => changePage("catalog"), [changePage]);
  const browseAgents = useCallback(() => {
    setCatalogFilters({ ...DEFAULT_FILTERS, category: "agents" });
    changePage("catalog");
  }, [changePage, setCatalogFilters]);
  const toSettings = useCallback(() => changePage("settings"), [changePage]);

  const openLocalFiles = useCallback(() => {
    setServer(null);
    const stored = storeAssetServer(null);
    const missing = () => {
      changePage("settings");
      showToast(text("Укажите папку установленной CS2.", "Choose the folder where CS2 is installed."));
    };
    invoke("steam_assets").then((archive) => {
      if (!archive) missing();
      else if (!stored) showToast(text("Локальный источник выбран на время этой сессии.", "Local files are selected for this session."));
    }, missing);
  }, [changePage, showToast, text, setServer]);

  return { open, showContents: hasContents ? showContents : undefined, browse, browseAgents, toSettings, openLocalFiles };
}
