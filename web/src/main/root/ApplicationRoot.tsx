// The top component of the main page: the frame, the sections and the pages over the workspace store.
import { useCallback, useEffect, useState } from "react";
import { createPortal } from "react-dom";
import {
  TitleBar, ZOOM_FAILED_TEXT, readWorkspace, setInterfaceZoom, usePreferences, usePrefersReducedMotion, useText, workspacePage, writeWorkspace,
} from "../../shared";
import { normalizeAccessoryRecord } from "../../model/accessories/record";
import { ANIMATION_FAVORITES_KEY, useFavorites } from "../catalog/favorites";
import { ItemPage } from "../catalog/ItemPage";
import { PriceProvider } from "../catalog/PriceProvider";
import { OwnerDashboard } from "../dashboard/OwnerDashboard";
import { ExportToolsPanel } from "../export/ExportToolsPanel";
import { FavoritesPage } from "../favorites/FavoritesPage";
import { useItemCopyStore } from "../favorites/itemCopyStore";
import { useLoadoutStore } from "../loadouts/loadoutStore";
import { useSceneStore } from "../scenes/sceneStore";
import { ProfileCard } from "../settings/ProfileCard";
import { SettingsPage } from "../settings/SettingsPage";
import { UpdateBanner } from "../updates/UpdateBanner";
import { UpdateSettingsCard } from "../updates/UpdateSettingsCard";
import { useAppUpdater } from "../updates/useAppUpdater";
import { WorkspaceContext, createWorkspaceStore, initialWorkspace, useWorkspaceSetter, useWorkspaceStore } from "../workspace/workspaceStore";
import { CatalogPage } from "./CatalogPage";
import { InspectPage } from "./InspectPage";
import { RootDialogs } from "./RootDialogs";
import { ScenePage } from "./ScenePage";
import { ComponentsContext } from "./serverCatalogue";
import { ServerNotice } from "./ServerNotice";
import { SideBar } from "./SideBar";
import { useCatalogueLists } from "./useCatalogueLists";
import { useDesktopStart } from "./useDesktopStart";
import { useItemOpening } from "./useItemOpening";
import { useLoadoutFlows } from "./useLoadoutFlows";
import { usePageNavigation } from "./usePageNavigation";
import { useRootCatalogue } from "./useRootCatalogue";
import { useSceneFlows } from "./useSceneFlows";
import { useStudioSelection } from "./useStudioSelection";
import { useToast } from "./useToast";
import { shouldShowWelcome } from "./welcome";

const toastNote = (text: string) => (
  <div className="toast" role="status" aria-live="polite">
    {text}
  </div>
);

export function ApplicationRoot() {
  const [store] = useState(() =>
    createWorkspaceStore(initialWorkspace(readWorkspace(undefined, normalizeAccessoryRecord), shouldShowWelcome() ? "auto" : "closed")),
  );
  return (
    <WorkspaceContext.Provider value={store}>
      <WorkspaceFrame />
    </WorkspaceContext.Provider>
  );
}

function WorkspaceFrame() {
  const text = useText();
  const reducedMotion = usePrefersReducedMotion();
  const [preferences, setPreferences] = usePreferences();
  const [toast, showToast] = useToast();
  // A page whose bottom holds its own controls (the studio's dock, the scene's timeline) gives the
  // toast a place of its own.
  const [toastHost, setToastHost] = useState<HTMLElement | null>(null);
  const updater = useAppUpdater();
  const { clientOnly, ownerEnabled } = useDesktopStart();
  const catalogue = useRootCatalogue(clientOnly);
  const { catalog, server, health, started, source } = catalogue;
  const nav = usePageNavigation(reducedMotion);
  const { page, shownPage, changePage, expanded } = nav;
  const loadoutStore = useLoadoutStore();
  const copyStore = useItemCopyStore();
  const sceneStore = useSceneStore();
  const store = useWorkspaceStore();
  const setExportSelection = useWorkspaceSetter("exportSelection");
  const setShareSelection = useWorkspaceSetter("shareSelection");

  const favoritesFailed = useCallback(
    () => showToast(text("Не удалось сохранить избранное.", "Could not save your favorites.")),
    [showToast, text],
  );
  const [favorites, toggleFavorite] = useFavorites(undefined, favoritesFailed);
  const [animationFavorites, toggleAnimationFavorite] = useFavorites(ANIMATION_FAVORITES_KEY, favoritesFailed);

  useEffect(() => {
    setInterfaceZoom(preferences.interfaceScale / 100).catch(() => showToast(text(...ZOOM_FAILED_TEXT)));
    // Only the scale triggers a zoom; the text pair is read when the refusal arrives.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [preferences.interfaceScale]);

  const selection = useStudioSelection(catalogue, copyStore, showToast);
  const { studio, finishes, crafts, petAnimations, currentItem, weaponId } = selection;
  useEffect(() => {
    writeWorkspace({
      page: workspacePage(page), studioId: studio.studioId, gloveId: studio.gloveId, weaponId: studio.weaponId, finishes, crafts,
      shoulderPets: studio.shoulderPets, petAnimations,
    });
  }, [page, studio.studioId, studio.gloveId, studio.weaponId, studio.shoulderPets, finishes, crafts, petAnimations]);

  const opening = useItemOpening(catalogue, selection, nav, showToast);
  const { open, browse, browseAgents } = opening;
  const loadouts = useLoadoutFlows(catalog, selection, loadoutStore, changePage, showToast);
  const scenes = useSceneFlows({
    ready: started && catalog.status === "ready", localById: catalogue.localById, sceneStore, loadoutStore, openLoadout: loadouts.openLoadout,
    open, favorites, toggleFavorite, changePage, showToast,
  });
  const lists = useCatalogueLists({
    lists: catalogue.lists, catalog, favorites, toggleFavorite, browse,
    selected: { item: currentItem.id, gloves: currentItem.category === "gloves" ? currentItem.id : studio.gloveId, weapon: weaponId },
  });
  const shown = nav.shownPreview;

  return (
    <ComponentsContext.Provider value={catalogue.components}>
    <PriceProvider active={started}>
      <div className={reducedMotion ? "app-frame app-shell reduce-motion" : "app-frame app-shell"}>
        <div className="app-frame-title" inert={expanded} aria-hidden={expanded || undefined}>
          <TitleBar onError={showToast} />
        </div>
        <UpdateBanner updater={updater} />
        <div className="app-body">
          <SideBar current={nav.section} go={changePage} ownerEnabled={ownerEnabled} serverInUse={server !== null || clientOnly} inert={expanded} />
          <main className="work-area" ref={nav.workArea} data-page={page}>
            <div key={nav.pageKey} className={nav.leaving ? "work-page work-page--leaving" : "work-page"}>
            {shownPage === "catalog" ? (
              <CatalogPage catalog={catalog} favorites={favorites} toggleFavorite={toggleFavorite} open={open} browse={browse} selectedId={currentItem.id} />
            ) : null}
            {shownPage === "preview" && shown ? (
              <ItemPage
                item={shown}
                favorite={favorites.has(shown.id)}
                toggleFavorite={() => toggleFavorite(shown.id)}
                back={nav.back}
                byId={catalog.byId}
                favorites={favorites}
                toggle={toggleFavorite}
                open={open}
                openIn3d={open}
                finish={finishes[shown.id]}
              />
            ) : null}
            {shownPage === "favorites" ? (
              <FavoritesPage
                catalog={catalog}
                favorites={favorites}
                toggleFavorite={toggleFavorite}
                copies={copyStore}
                loadouts={loadoutStore}
                scenes={sceneStore}
                currentItemId={currentItem.id}
                openItem={open}
                openLoadout={loadouts.openLoadout}
                openScene={scenes.openScene}
                newScene={() => changePage("scene")}
                browse={browse}
                browseAgents={browseAgents}
                showToast={showToast}
              />
            ) : null}
            {shownPage === "settings" ? (
              <SettingsPage
                source={{
                  server, clientOnly, onChange: catalogue.changeSource, onLocalChange: catalogue.localChanged, onServerRefresh: catalogue.serverRefreshed,
                }}
                preferences={preferences}
                setPreferences={setPreferences}
                showToast={showToast}
                exportTools={<ExportToolsPanel />}
                updates={updater.enabled ? <UpdateSettingsCard updater={updater} /> : undefined}
                profile={<ProfileCard />}
                explore={() => store.set("welcomeMode", "manual")}
              />
            ) : null}
            {shownPage === "panel" ? (
              <>
                <h1 className="panel-heading">{text("Панель", "Dashboard")}</h1>
                <OwnerDashboard />
              </>
            ) : null}
            </div>
            {nav.inspectMounted ? (
              <InspectPage
                active={page === "inspect"}
                catalogue={catalogue}
                selection={selection}
                opening={opening}
                loadouts={loadouts}
                lists={lists}
                favorites={{ items: favorites, toggle: toggleFavorite, animations: animationFavorites, toggleAnimation: toggleAnimationFavorite }}
                preferences={preferences}
                setPreferences={setPreferences}
                expanded={expanded}
                setExpanded={nav.setExpanded}
                showToast={showToast}
                toastHost={setToastHost}
              />
            ) : null}
            {nav.sceneMounted ? (
              <ScenePage
                active={page === "scene"}
                document={scenes.sceneDocument}
                onChange={scenes.setSceneDocument}
                loadouts={loadoutStore.loadouts}
                saved={sceneStore.scenes}
                catalog={catalog.byId}
                source={source}
                preferences={preferences}
                onSave={scenes.saveScene}
                onExport={(scene) => setExportSelection({ scene })}
                onShare={(scene) => setShareSelection({ kind: "scene", scene })}
                onBrowse={browseAgents}
                onCacheSettings={opening.toSettings}
                onMessage={showToast}
                toastHost={setToastHost}
                animationFavorites={animationFavorites}
                toggleAnimationFavorite={toggleAnimationFavorite}
              />
            ) : null}
          </main>
        </div>
        {health.failure && !clientOnly && !expanded ? (
          <ServerNotice kind={health.failure} dismiss={health.dismiss} openLocal={opening.openLocalFiles} />
        ) : null}
        <RootDialogs
          catalogue={catalogue}
          clientOnly={clientOnly}
          updateOffered={updater.update !== null}
          expanded={expanded}
          loadouts={loadoutStore.loadouts}
          saveLoadout={loadouts.saveLoadout}
          importShared={scenes.importShared}
          browse={browse}
          browseAgents={browseAgents}
          showToast={showToast}
        />
        {toast ? (toastHost ? createPortal(toastNote(toast), toastHost) : toastNote(toast)) : null}
      </div>
    </PriceProvider>
    </ComponentsContext.Provider>
  );
}
