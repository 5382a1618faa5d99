// The inspect page: the studio over the workspace's selection, with the root's services lent to it.
// The studio and the 3D views behind it (three.js) are a chunk of their own, loaded on the first
// visit, so that the first screen does not wait for them. Once built, the studio stays while other
// pages show, hidden and still, and shows again as it was.
import { lazy, Suspense, useMemo } from "react";
import { type Preferences, useText } from "../../shared";
import { StudioServicesContext, type StudioServices } from "../studio/studioServices";
import type { HeldWeapon } from "../studio/viewChoice";
import { useWorkspaceSetter } from "../workspace/workspaceStore";
import { hasServerViewmodel } from "./serverCatalogue";
import type { ItemOpening } from "./useItemOpening";
import type { LoadoutFlows } from "./useLoadoutFlows";
import type { RootCatalogue } from "./useRootCatalogue";
import type { StudioSelection } from "./useStudioSelection";
import type { useCatalogueLists } from "./useCatalogueLists";

const InspectStudio = lazy(() => import("../studio/InspectStudio").then((module) => ({ default: module.InspectStudio })));

export interface InspectPageProps {
  /** The page is on screen. */
  active: boolean;
  catalogue: RootCatalogue;
  selection: StudioSelection;
  opening: ItemOpening;
  loadouts: LoadoutFlows;
  lists: ReturnType<typeof useCatalogueLists>;
  favorites: { items: ReadonlySet<string>; toggle: (id: string) => void; animations: ReadonlySet<string>; toggleAnimation: (id: string) => void };
  preferences: Preferences;
  setPreferences: (update: (current: Preferences) => Preferences) => void;
  expanded: boolean;
  setExpanded: (expanded: boolean) => void;
  showToast: (text: string) => void;
  /** Takes the element that the toast shows in instead of the window's bottom. */
  toastHost: (element: HTMLElement | null) => void;
}

export function InspectPage(props: InspectPageProps) {
  const { active, catalogue, selection, opening, loadouts, lists, favorites, preferences, setPreferences, expanded, setExpanded, showToast, toastHost } = props;
  const text = useText();
  const setSourceDialog = useWorkspaceSetter("sourceDialog");
  const { components } = catalogue;
  const { subject, currentItem, studio } = selection;
  // First person with a server as source needs the weapon's rig on that server; nothing is
  // offered until its components index is loaded.
  const serverViewmodel = useMemo(() => (weapon: HeldWeapon) => components !== null && hasServerViewmodel(weapon, components), [components]);
  const weaponNames = useMemo(() => {
    const names = new Map<number, string>();
    for (const item of catalogue.lists.agentWeapons) if (item.defindex !== undefined && !names.has(item.defindex)) names.set(item.defindex, item.name);
    return names;
  }, [catalogue.lists.agentWeapons]);
  const openSourceSettings = useMemo(() => () => setSourceDialog(true), [setSourceDialog]);
  const setAngle = useMemo(() => (angle: Preferences["angle"]) => setPreferences((current) => ({ ...current, angle })), [setPreferences]);
  const services: StudioServices = {
    source: catalogue.source,
    hasServerViewmodel: serverViewmodel,
    renderPickerList: lists.renderPickerList,
    renderChooserList: lists.renderChooserList,
    accessoryNames: catalogue.lists.accessoryNames,
    weaponNames,
    animationFavorites: favorites.animations,
    toggleAnimationFavorite: favorites.toggleAnimation,
    showMessage: showToast,
    toastHost,
    openSourceSettings,
    onServerAssetError: catalogue.serverAssetFailed,
    theme: preferences.theme,
    captureAlpha: preferences.captureAlpha,
    setCaptureAlpha: (captureAlpha) => setPreferences((now) => ({ ...now, captureAlpha })),
  };
  return (
    <div className="inspect-page" hidden={!active}>
      <StudioServicesContext.Provider value={services}>
        <Suspense fallback={<p className="inspect-page-opening">{text("Открываем студию…", "Opening studio…")}</p>}>
          <InspectStudio
            key={`${catalogue.server ?? `local-${catalogue.localSource}`}-${studio.rebuild}`}
            active={active}
            subject={subject}
            openItem={opening.open}
            showContents={opening.showContents}
            angle={preferences.angle}
            setAngle={setAngle}
            expanded={expanded}
            setExpanded={setExpanded}
            favorite={favorites.items.has(currentItem.id) || currentItem.favoriteCopy !== undefined}
            toggleFavorite={favorites.toggle}
            loadout={{ save: loadouts.openSaveLoadout, savedName: loadouts.savedLoadoutName, saveWeaponEdit: loadouts.saveWeaponEdit, onWeaponEdit: loadouts.onWeaponEdit }}
          />
        </Suspense>
      </StudioServicesContext.Provider>
    </div>
  );
}
