// The top component of the main page: frame, sections, page routing and the state pages share.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  TitleBar, ZOOM_FAILED_TEXT, invoke, isClientOnly, isDesktopEdition, readWorkspace, setInterfaceZoom, storeAssetServer, storedAssetServer,
  usePreferences, usePrefersReducedMotion, useStartupSequence, useText, workspacePage, writeWorkspace, type ViewAngle, type Workspace,
} from "../../shared";
import { CatalogBrowser } from "../catalog/CatalogBrowser";
import { indexById, useCatalogSource } from "../catalog/catalogSource";
import { ANIMATION_FAVORITES_KEY, useFavorites } from "../catalog/favorites";
import type { AnimationChoice } from "../../model/animations/animationChoice";
import { DEFAULT_FILTERS, type CatalogFilters } from "../catalog/filters";
import { ItemPage } from "../catalog/ItemPage";
import { DEFAULT_ITEM, type CatalogItem } from "../../model/catalog/items";
import { hasModel, isPaintItem } from "../../model/catalog/itemKind";
import { PriceProvider } from "../catalog/PriceProvider";
import { OwnerDashboard } from "../dashboard/OwnerDashboard";
import { ProfileCard } from "../settings/ProfileCard";
import { UpdateBanner } from "../updates/UpdateBanner";
import { UpdateSettingsCard } from "../updates/UpdateSettingsCard";
import { useAppUpdater } from "../updates/useAppUpdater";
import type { Finish } from "../../model/catalog/wear";
import { normalizeAccessoryRecord, type AccessoryRecord } from "../../model/accessories/record";
import type { AccessoryChooser } from "../studio/accessoryFlows";
import { InspectStudio } from "../studio/InspectStudio";
import type { StudioPicker } from "../studio/studioState";
import type { HeldWeapon } from "../studio/viewChoice";
import { WEAPON_PICKER_CATEGORIES, deriveLists, finishFor } from "./derived";
import { ModelSourceDialog } from "./ModelSourceDialog";
import { isRootWeapon, openItem, pushPreview, type PreviewState, type StudioState } from "./openItem";
import { type PageId, type SectionId } from "./sections";
import { ComponentsContext, agentLibraryPath, hasServerAgentWeapon, hasServerGloves, hasServerViewmodel, useServerCatalogue } from "./serverCatalogue";
import { useServerHealth } from "./serverHealth";
import { ServerNotice } from "./ServerNotice";
import { SideBar } from "./SideBar";
import { useToast } from "./useToast";
import { FavoritesPage, copyCardItem, type FavoritesSection } from "../favorites/FavoritesPage";
import { useItemCopyStore } from "../favorites/itemCopyStore";
import { useLoadoutStore } from "../loadouts/loadoutStore";
import { C4_ITEM_ID, type AgentLoadout, type LoadoutItem, type UnsavedLoadout } from "../../model/loadouts/loadoutRecord";
import { newScene, type SceneDocument } from "../../model/scenes/sceneDocument";
import { useSceneStore } from "../scenes/sceneStore";
import { C4_ITEM, decodeTransferPayload } from "../scenes/transferPayload";
import { useSceneTransfers } from "../share/useSceneTransfers";
import { ConnectBrowserDialog } from "../share/ConnectBrowserDialog";
import { ContinueInWindowsDialog } from "../share/ContinueInWindowsDialog";
import { ImportCodeDialog } from "../share/ImportCodeDialog";
import { ShareCodeDialog } from "../share/ShareCodeDialog";
import type { SharedSelection } from "../share/shareCode";
import { SettingsPage } from "../settings/SettingsPage";
import { clampToItemRange } from "../../model/catalog/wear";
import { loadoutUpdatedText, resolveSavedLoadout, saveEditedWeapon, unsavedLoadout } from "./loadoutActions";
import type { WeaponEdit } from "../studio/weaponEdit";
import { SaveLoadoutDialog } from "./SaveLoadoutDialog";
import { ScenePage } from "./ScenePage";
import { ExportDialog } from "../export/ExportDialog";
import { exportSelectionOf, type ExportSelection } from "../../model/export/exportTypes";
import { ExportToolsPanel } from "../export/ExportToolsPanel";
import { WelcomeDialog } from "./WelcomeDialog";
import { shouldShowWelcome, welcomeVisible, type WelcomeGate } from "./welcome";
import { heldItem, playAnimation as playOn, setAnimationLoop as loopOn, weaponInHandId, withDefaultAnimation } from "./animationState";

export const HEARTBEAT_MS = 45_000;
// Controls whose dialogs are not part of the build yet stay absent; each flag opens one of them.
const PAGE_FADE_MS = 220;

function initialStudio(workspace: Workspace): StudioState {
  return {
    studioId: workspace.studioId ?? DEFAULT_ITEM.id,
    gloveId: workspace.gloveId,
    weaponId: workspace.weaponId ?? null,
    weaponOverride: null,
    lastWeaponId: null,
    glovesExplicit: false,
    copyId: null,
    loadoutId: null,
    animation: null,
    playback: null,
    shoulderPets: workspace.shoulderPets,
    rebuild: 0,
  };
}

export function ApplicationRoot() {
  const text = useText();
  const reducedMotion = usePrefersReducedMotion();
  const [preferences, setPreferences] = usePreferences();
  const [toast, showToast] = useToast();
  const updater = useAppUpdater();
  const [welcomeMode, setWelcomeMode] = useState<WelcomeGate["mode"]>(() => (shouldShowWelcome() ? "auto" : "closed"));
  const [stored] = useState(() => readWorkspace(undefined, normalizeAccessoryRecord));
  const [page, setPage] = useState<PageId>("catalog");
  const [preview, setPreview] = useState<PreviewState>({ stack: [], returnPage: "catalog" });
  const [studio, setStudio] = useState<StudioState>(() => initialStudio(stored));
  const [finishes, setFinishes] = useState<Record<string, Finish>>(stored.finishes);
  const [crafts, setCrafts] = useState(() => stored.crafts as Record<string, AccessoryRecord>);
  const [petAnimations, setPetAnimations] = useState(stored.petAnimations);
  const [catalogFilters, setCatalogFilters] = useState<CatalogFilters>(DEFAULT_FILTERS);
  // The workspace's pickers keep a filter record each; the two weapon pickers share one.
  const [pickerFilters, setPickerFilters] = useState<Record<"items" | "gloves" | "weapons" | AccessoryChooser["kind"], CatalogFilters>>(() => ({
    items: DEFAULT_FILTERS, gloves: DEFAULT_FILTERS, weapons: DEFAULT_FILTERS, sticker: DEFAULT_FILTERS, charm: DEFAULT_FILTERS, pet: DEFAULT_FILTERS,
  }));
  const [server, setServer] = useState<string | null>(() => storedAssetServer());
  const [localSource, setLocalSource] = useState(0);
  const [sourceDialog, setSourceDialog] = useState(false);
  // What the export dialog exports; the favourites cards and the scene editor set it.
  const [exportSelection, setExportSelection] = useState<ExportSelection | null>(null);
  const [shareSelection, setShareSelection] = useState<SharedSelection | null>(null);
  const [importing, setImporting] = useState(false);
  const [clientOnly, setClientOnly] = useState(false);
  const [ownerEnabled, setOwnerEnabled] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const workArea = useRef<HTMLElement>(null);
  const loadoutStore = useLoadoutStore();
  const copyStore = useItemCopyStore();
  const sceneStore = useSceneStore();
  const [favoritesSection, setFavoritesSection] = useState<FavoritesSection>("items");
  const [favoritesFilters, setFavoritesFilters] = useState<CatalogFilters>(DEFAULT_FILTERS);
  const [sceneDocument, setSceneDocument] = useState<SceneDocument>(() => newScene());
  const [sceneMounted, setSceneMounted] = useState(false);
  const [savingLoadout, setSavingLoadout] = useState<UnsavedLoadout | null>(null);

  const localCatalog = useCatalogSource();
  const serverCatalogue = useServerCatalogue(server, localCatalog.items);
  const health = useServerHealth(server);
  const components = serverCatalogue.data;
  // The catalogue the pages show: the local one narrowed to what the server in use delivers.
  const { byId: localById, status: localStatus, retry: retryLocal } = localCatalog;
  const { items: shownItems, status: serverStatus, retry: retryServer } = serverCatalogue;
  const byId = useMemo(() => (server ? indexById(shownItems) : localById), [server, shownItems, localById]);
  const retryCatalogue = useCallback(() => {
    retryLocal();
    retryServer();
  }, [retryLocal, retryServer]);
  const catalogStatus = [localStatus, serverStatus].includes("error") ? "error" : [localStatus, serverStatus].includes("loading") ? "loading" : "ready";
  const catalog = { items: shownItems, byId, status: catalogStatus, retry: retryCatalogue } as const;
  const favoritesFailed = useCallback(
    () => showToast(text("Не удалось сохранить избранное.", "Could not save your favorites.")),
    [showToast, text],
  );
  const [favorites, toggleFavorite] = useFavorites(undefined, favoritesFailed);
  const [animationFavorites, toggleAnimationFavorite] = useFavorites(ANIMATION_FAVORITES_KEY, favoritesFailed);

  const catalogueStatus = useRef(catalog.status);
  catalogueStatus.current = catalog.status;
  const catalogueListeners = useRef(new Set<() => void>());
  useEffect(() => {
    for (const listener of [...catalogueListeners.current]) listener();
  }, [catalog.status]);
  const started = useStartupSequence({
    server,
    checkServer: health.check,
    markServerUnavailable: () => health.markUnavailable("connection"),
    catalogueStatus: () => catalogueStatus.current,
    catalogueChanged: (listener) => {
      catalogueListeners.current.add(listener);
      return () => catalogueListeners.current.delete(listener);
    },
    pickText: text,
  });

  // Start: client-only question, then on the desktop the owner check and the heartbeat.
  useEffect(() => {
    isClientOnly().then(setClientOnly, () => setClientOnly(false));
    if (!isDesktopEdition()) return;
    invoke<boolean>("velmora_owner_enabled").then((enabled) => setOwnerEnabled(enabled === true), () => {});
    const beat = () => void invoke("velmora_stats_heartbeat").catch(() => {});
    beat();
    const timer = setInterval(beat, HEARTBEAT_MS);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => {
    setInterfaceZoom(preferences.interfaceScale / 100).catch(() => showToast(text(...ZOOM_FAILED_TEXT)));
    // Only the scale triggers a zoom; the text pair is read when the refusal arrives.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [preferences.interfaceScale]);

  const { markUnavailable } = health;
  useEffect(() => {
    if (serverCatalogue.status === "error") markUnavailable("catalogue");
  }, [serverCatalogue.status, markUnavailable]);

  useEffect(() => {
    writeWorkspace({
      page: workspacePage(page), studioId: studio.studioId, gloveId: studio.gloveId, weaponId: studio.weaponId, finishes, crafts,
      shoulderPets: studio.shoulderPets, petAnimations,
    });
  }, [page, studio.studioId, studio.gloveId, studio.weaponId, studio.shoulderPets, finishes, crafts, petAnimations]);

  const studioItem = catalog.byId.get(studio.studioId);
  const studioBase = studioItem && hasModel(studioItem) ? studioItem : (catalog.byId.get(DEFAULT_ITEM.id) ?? DEFAULT_ITEM);
  // An open copy of the shown item carries its own finish and accessories.
  const openCopy = studio.copyId ? copyStore.copies.find((copy) => copy.id === studio.copyId) : undefined;
  const copyOf = (itemId: string) => (openCopy && openCopy.itemId === itemId ? openCopy : undefined);
  const currentItem = useMemo(
    () => (openCopy && openCopy.itemId === studioBase.id ? copyCardItem(studioBase, openCopy) : studioBase),
    [openCopy, studioBase],
  );
  const lists = useMemo(() => {
    const derived = deriveLists(catalog.items);
    if (!server || !components) return derived;
    return {
      ...derived,
      agentWeapons: derived.agentWeapons.filter((item) => hasServerAgentWeapon(item, components)),
      gloves: derived.gloves.filter((item) => hasServerGloves(item, components)),
    };
  }, [catalog.items, server, components]);
  const agentWeapons = useMemo(() => new Set(lists.agentWeapons.map((item) => item.id)), [lists]);
  const copyFailed = useCallback(() => showToast(text("Не удалось сохранить изменения в копии.", "Could not save changes to the copy.")), [showToast, text]);
  const { edit: editCopy } = copyStore;
  const setFinish = useCallback(
    (item: CatalogItem, finish: Finish) => {
      if (openCopy && openCopy.itemId === item.id) {
        if (!editCopy(openCopy.id, { finish: { seed: finish.seed, float: clampToItemRange(Math.min(1, Math.max(0, finish.float)), item) } })) copyFailed();
        return;
      }
      setFinishes((current) => ({ ...current, [item.id]: { seed: finish.seed, float: Math.min(1, Math.max(0, finish.float)) } }));
      if (item.id === currentItem.id && isRootWeapon(item)) setStudio((current) => ({ ...current, lastWeaponId: item.id }));
    },
    [currentItem.id, openCopy, editCopy, copyFailed],
  );
  const itemFinish = (item: CatalogItem | null) => (item && copyOf(item.id) ? copyOf(item.id)!.finish : finishFor(item, finishes));

  const gloveItem = studio.gloveId ? catalog.byId.get(studio.gloveId) : undefined;
  const gloves = gloveItem && isPaintItem(gloveItem) && gloveItem.category === "gloves" ? gloveItem : null;
  const weaponId = weaponInHandId(studio);
  const agentWeapon = heldItem(weaponId, catalog.byId, isRootWeapon);
  const library = server && components ? agentLibraryPath(components) : undefined;
  const source = useMemo(() => ({ server, clientOnly, ...(library ? { library } : {}) }), [server, clientOnly, library]);

  // The model source chosen in the settings; choosing the local files again reloads them.
  const changeSource = useCallback((next: string | null) => {
    const stored = storeAssetServer(next);
    if (next === null) setLocalSource((count) => count + 1);
    setServer(next);
    return stored;
  }, []);
  const localChanged = useCallback(() => setLocalSource((count) => count + 1), []);
  const { dismiss: dismissServerFailure, check: checkServer } = health;
  const { retry: retryServerCatalogue } = serverCatalogue;
  const serverRefreshed = useCallback(() => {
    dismissServerFailure();
    retryServerCatalogue();
  }, [dismissServerFailure, retryServerCatalogue]);
  const serverAssetFailed = useCallback(() => {
    markUnavailable("asset");
    void checkServer();
  }, [markUnavailable, checkServer]);
  const openSourceSettings = useCallback(() => setSourceDialog(true), []);
  const setAngle = useCallback((angle: ViewAngle) => setPreferences((current) => ({ ...current, angle })), [setPreferences]);
  const setGloves = useCallback((chosen: CatalogItem | null) => {
    setStudio((current) => ({ ...current, gloveId: chosen?.id ?? null, glovesExplicit: true }));
  }, []);
  const setAgentWeapon = useCallback((chosen: CatalogItem | null) => {
    setStudio((current) => ({ ...current, weaponId: chosen?.id ?? null, weaponOverride: null }));
  }, []);

  const setSurfaceCraft = useCallback(
    (itemId: string, record: AccessoryRecord) => {
      if (openCopy && openCopy.itemId === itemId) {
        if (!editCopy(openCopy.id, { cosmetics: record })) copyFailed();
        return;
      }
      setCrafts((current) => ({ ...current, [itemId]: record }));
    },
    [openCopy, editCopy, copyFailed],
  );
  const shownCrafts = useMemo(
    () => (openCopy?.cosmetics ? { ...crafts, [openCopy.itemId]: openCopy.cosmetics } : crafts),
    [crafts, openCopy],
  );
  // The weapon's record: the agent's weapon for agents, else the item itself.
  const craftOwner = currentItem.category === "agents" ? agentWeapon : isRootWeapon(currentItem) ? currentItem : null;
  const craft = craftOwner && Object.hasOwn(shownCrafts, craftOwner.id) ? shownCrafts[craftOwner.id] : undefined;
  const setCraft = useCallback((record: AccessoryRecord) => craftOwner && setSurfaceCraft(craftOwner.id, record), [craftOwner, setSurfaceCraft]);
  const setShoulderPet = useCallback(
    (pet: string | null) =>
      setStudio((current) => {
        const shoulderPets = { ...current.shoulderPets };
        if (pet) shoulderPets[currentItem.id] = pet;
        else delete shoulderPets[currentItem.id];
        return { ...current, shoulderPets };
      }),
    [currentItem.id],
  );

  // The loadout weapon editor saves against the loadout weapon it started from.
  const [weaponEdit, setWeaponEdit] = useState<{ loadoutId: string | null; expected: LoadoutItem | null } | null>(null);
  const editBase = useRef({ loadoutId: studio.loadoutId, loadouts: loadoutStore.loadouts });
  editBase.current = { loadoutId: studio.loadoutId, loadouts: loadoutStore.loadouts };
  const onWeaponEdit = useCallback((open: boolean) => {
    const { loadoutId, loadouts } = editBase.current;
    setWeaponEdit(open ? { loadoutId, expected: structuredClone(loadouts.find((loadout) => loadout.id === loadoutId)?.weapon ?? null) } : null);
  }, []);
  const saveWeaponEdit = (edit: WeaponEdit): string | null => {
    const weapon = catalog.byId.get(edit.weaponId);
    const outcome = saveEditedWeapon({
      updateWeapon: loadoutStore.updateWeapon, loadouts: loadoutStore.loadouts, loadoutId: weaponEdit?.loadoutId ?? null,
      expected: weaponEdit?.expected ?? null, weapon, finish: edit.finish, cosmetics: edit.record, text,
    });
    if ("error" in outcome) return outcome.error;
    if (weapon) {
      setFinish(weapon, edit.finish);
      setSurfaceCraft(weapon.id, edit.record);
    }
    showToast(outcome.toast);
    return null;
  };

  // Once the catalogue is in, an agent shown without a request plays its weapon's default clip.
  const agentShown = currentItem.category === "agents";
  useEffect(() => {
    if (catalog.status !== "ready" || !agentShown || studio.playback !== null) return;
    setStudio((current) => (current.playback === null ? withDefaultAnimation(current, agentWeapon) : current));
  }, [catalog.status, agentShown, studio.playback, agentWeapon]);
  const playAnimation = useCallback(
    (choice: AnimationChoice | null, fromLibrary: boolean) => setStudio((current) => playOn(current, choice, fromLibrary, { agentWeapons: lists.agentWeapons })),
    [lists.agentWeapons],
  );
  const setAnimationLoop = useCallback((loop: boolean) => setStudio((current) => loopOn(current, loop, agentWeapon)), [agentWeapon]);
  // Like finishes: into the open copy when it is of that item, else by item id; pets only.
  const petById = catalog.byId;
  const setPetAnimation = useCallback(
    (itemId: string, clip: string) => {
      if (petById.get(itemId)?.category !== "pets") return;
      if (openCopy && openCopy.itemId === itemId) {
        if (!editCopy(openCopy.id, { petAnimation: clip })) copyFailed();
        return;
      }
      setPetAnimations((current) => ({ ...current, [itemId]: clip }));
    },
    [petById, openCopy, editCopy, copyFailed],
  );
  const shownPetAnimation = (itemId: string) => copyOf(itemId)?.petAnimation ?? petAnimations[itemId] ?? null;
  const weaponNames = useMemo(() => {
    const names = new Map<number, string>();
    for (const item of lists.agentWeapons) if (item.defindex !== undefined && !names.has(item.defindex)) names.set(item.defindex, item.name);
    return names;
  }, [lists.agentWeapons]);

  const changePage = useCallback((next: PageId) => {
    workArea.current?.scrollTo?.({ top: 0 });
    if (next !== "inspect") setExpanded(false);
    if (next === "scene") setSceneMounted(true);
    setPage(next);
  }, []);

  const openLocalFiles = useCallback(() => {
    setServer(null);
    const stored = storeAssetServer(null);
    const missing = () => {
      changePage("settings");
      showToast(text("Укажите папку установленной CS2.", "Choose the folder where CS2 is installed."));
    };
    invoke<unknown>("steam_assets").then((archive) => {
      if (archive === null || typeof archive !== "object") missing();
      else if (!stored) showToast(text("Локальный источник выбран на время этой сессии.", "Local files are selected for this session."));
    }, missing);
  }, [changePage, showToast, text]);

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
    [studio, currentItem, page, preview, agentWeapons, changePage, catalog.byId],
  );

  // First person with a server as source needs the weapon's rig on that server; nothing is
  // offered until its components index is loaded.
  const serverViewmodel = useCallback((weapon: HeldWeapon) => components !== null && hasServerViewmodel(weapon, components), [components]);

  // A case on the stage offers its contents: its item page is pushed over the studio.
  const hasContents = (currentItem.contains ?? []).some((id) => catalog.byId.has(id));
  const showContents = useCallback(() => {
    setPreview(pushPreview(currentItem, page, preview));
    changePage("preview");
  }, [currentItem, page, preview, changePage]);

  // Loadouts: the save dialog for the agent on screen, and opening a saved one.
  const openSaveLoadout = () => {
    if (currentItem.category !== "agents") return;
    const inHand = weaponId === C4_ITEM_ID ? C4_ITEM : agentWeapon;
    const pet = studio.shoulderPets[currentItem.id] || null;
    setSavingLoadout(
      unsavedLoadout({
        agent: currentItem,
        weapon: inHand ? { item: inHand, finish: finishFor(inHand, finishes), cosmetics: crafts[inHand.id] } : null,
        gloves: gloves ? { item: gloves, finish: finishFor(gloves, finishes), cosmetics: crafts[gloves.id] } : null,
        shoulderPet: pet,
        agentCosmetics: crafts[currentItem.id],
        petCosmetics: pet ? crafts[pet] : undefined,
        animation: studio.animation,
      }),
    );
  };
  const saveLoadout = (unsaved: UnsavedLoadout, name: string, replaceId?: string): boolean => {
    const id = replaceId ? loadoutStore.replace(replaceId, unsaved, name) && replaceId : loadoutStore.add(unsaved, name);
    if (id === false) return false;
    setStudio((current) => ({ ...current, loadoutId: id }));
    setSavingLoadout(null);
    setFavoritesSection("loadouts");
    showToast(replaceId ? loadoutUpdatedText(name, text) : text("Комплект сохранён в избранное.", "Loadout saved to favorites."));
    return true;
  };
  const openLoadout = (loadout: AgentLoadout) => {
    const resolved = resolveSavedLoadout(loadout, catalog.byId, catalog.status, text);
    if (!resolved.ok) {
      showToast(resolved.message);
      return;
    }
    const { agent, weapon, gloves: savedGloves } = resolved;
    const stored: Record<string, Finish> = {};
    const records: Record<string, AccessoryRecord> = {};
    if (weapon && loadout.weapon) {
      stored[weapon.id] = loadout.weapon.finish;
      if (loadout.weapon.cosmetics) records[weapon.id] = loadout.weapon.cosmetics;
    }
    if (savedGloves && loadout.gloves) {
      stored[savedGloves.id] = loadout.gloves.finish;
      if (loadout.gloves.cosmetics) records[savedGloves.id] = loadout.gloves.cosmetics;
    }
    if (loadout.agentCosmetics) records[agent.id] = loadout.agentCosmetics;
    if (loadout.shoulderPet && loadout.petCosmetics) records[loadout.shoulderPet] = loadout.petCosmetics;
    setFinishes((current) => ({ ...current, ...stored }));
    setCrafts((current) => ({ ...current, ...records }));
    setStudio((current) => {
      const serial = (current.playback as { serial?: number } | null)?.serial ?? 0;
      const { clip, source, loop } = loadout.animation;
      return {
        ...current, studioId: agent.id, copyId: null, weaponId: weapon?.id ?? null, weaponOverride: null, loadoutId: loadout.id,
        gloveId: savedGloves?.id ?? null, lastWeaponId: null, glovesExplicit: false,
        shoulderPets: { ...current.shoulderPets, [agent.id]: loadout.shoulderPet ?? "" },
        animation: loadout.animation, playback: { clip, source, loop, serial: serial + 1 }, rebuild: current.rebuild + 1,
      };
    });
    changePage("inspect");
    if (resolved.missingGear) showToast(text("Часть сохранённого снаряжения отсутствует в каталоге.", "Some saved equipment is unavailable."));
  };
  const savedLoadoutName = loadoutStore.loadouts.find((loadout) => loadout.id === studio.loadoutId)?.name;
  const browseAgents = useCallback(() => {
    setCatalogFilters({ ...DEFAULT_FILTERS, category: "agents" });
    changePage("catalog");
  }, [changePage]);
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
    started && catalog.status === "ready" && exportSelection === null && shareSelection === null && !importing && weaponEdit === null,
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
  const toSettings = useCallback(() => changePage("settings"), [changePage]);

  const back = useCallback(() => {
    if (preview.stack.length > 1) setPreview((current) => ({ ...current, stack: current.stack.slice(0, -1) }));
    else changePage(preview.returnPage);
  }, [preview, changePage]);

  // Pages fade one at a time: the old page fades out before the new one mounts and fades in.
  const [shownPage, setShownPage] = useState<PageId>(page);
  const leaving = shownPage !== page;
  useEffect(() => {
    if (shownPage === page) return;
    if (reducedMotion) {
      setShownPage(page);
      return;
    }
    const timer = setTimeout(() => setShownPage(page), PAGE_FADE_MS);
    return () => clearTimeout(timer);
  }, [page, shownPage, reducedMotion]);
  const pageKey = shownPage === "preview" ? `preview-${preview.stack.length}` : shownPage;

  const section: SectionId = page === "preview" ? preview.returnPage : page;
  const shown = preview.stack[preview.stack.length - 1];
  const browse = useCallback(() => changePage("catalog"), [changePage]);

  const renderPickerList = (picker: StudioPicker, pick: (item: CatalogItem) => void) => {
    const record = picker === "items" ? "items" : picker === "gloves" ? "gloves" : "weapons";
    const shownItems = picker === "items" ? lists.withModel : picker === "gloves" ? lists.gloves : lists.agentWeapons;
    const selectedId =
      picker === "gloves" ? (currentItem.category === "gloves" ? currentItem.id : studio.gloveId)
      : picker === "agent-weapon" ? weaponId
      : currentItem.id;
    return (
      <CatalogBrowser
        compact
        items={shownItems}
        favorites={favorites}
        toggle={toggleFavorite}
        open={pick}
        browse={browse}
        status={catalog.status}
        retry={catalog.retry}
        filters={pickerFilters[record]}
        setFilters={(update) =>
          setPickerFilters((current) => ({ ...current, [record]: typeof update === "function" ? update(current[record]) : update }))
        }
        glovesOnly={picker === "gloves"}
        allowedCategories={picker === "weapon" || picker === "agent-weapon" ? WEAPON_PICKER_CATEGORIES : undefined}
        selectedId={selectedId}
      />
    );
  };

  const renderChooserList = (kind: AccessoryChooser["kind"], pick: (item: CatalogItem) => void) => (
    <CatalogBrowser
      compact
      items={kind === "sticker" ? lists.stickers : kind === "charm" ? lists.charms : lists.pets}
      favorites={favorites}
      toggle={toggleFavorite}
      open={pick}
      browse={browse}
      status={catalog.status}
      retry={catalog.retry}
      filters={pickerFilters[kind]}
      setFilters={(update) => setPickerFilters((current) => ({ ...current, [kind]: typeof update === "function" ? update(current[kind]) : update }))}
    />
  );

  // A dialog of the root's own: the welcome screen and the browser-connect dialog wait for it.
  const dialogOpen = sourceDialog || savingLoadout !== null || exportSelection !== null || shareSelection !== null || importing || weaponEdit !== null;
  const welcomeShown = welcomeVisible({
    mode: welcomeMode,
    seen: false,
    started,
    catalogueReady: catalog.status === "ready",
    serverFailureShown: Boolean(health.failure) && !clientOnly,
    blockingDialogOpen: dialogOpen,
    updateOffered: updater.update !== null,
    expanded,
  });

  return (
    <ComponentsContext.Provider value={components}>
    <PriceProvider active={started}>
      <div className={reducedMotion ? "app-frame app-shell reduce-motion" : "app-frame app-shell"}>
        <div className="app-frame-title" inert={expanded} aria-hidden={expanded || undefined}>
          <TitleBar onError={showToast} />
        </div>
        <UpdateBanner updater={updater} />
        <div className="app-body">
          <SideBar current={section} go={changePage} ownerEnabled={ownerEnabled} serverInUse={server !== null || clientOnly} inert={expanded} />
          <main className="work-area" ref={workArea} data-page={page}>
            <div key={pageKey} className={leaving ? "work-page work-page--leaving" : "work-page"}>
            {shownPage === "inspect" ? (
              <InspectStudio
                key={`${server ?? `local-${localSource}`}-${studio.rebuild}`}
                item={currentItem}
                finish={itemFinish(currentItem)}
                setFinish={(finish) => setFinish(currentItem, finish)}
                glove={gloves}
                gloveFinish={itemFinish(gloves)}
                setGloveFinish={(finish) => gloves && setFinish(gloves, finish)}
                setGloves={setGloves}
                agentWeapon={agentWeapon}
                agentWeaponFinish={itemFinish(agentWeapon)}
                setAgentWeaponFinish={(finish) => agentWeapon && setFinish(agentWeapon, finish)}
                setAgentWeapon={setAgentWeapon}
                agentAnimation={studio.animation}
                agentPlayback={studio.playback}
                playAnimation={playAnimation}
                setAnimationLoop={setAnimationLoop}
                petAnimation={shownPetAnimation(currentItem.id)}
                setPetAnimation={setPetAnimation}
                animationFavorites={animationFavorites}
                toggleAnimationFavorite={toggleAnimationFavorite}
                weaponNames={weaponNames}
                shoulderPet={studio.shoulderPets[currentItem.id] || null}
                setShoulderPet={setShoulderPet}
                craft={craft}
                setCraft={setCraft}
                crafts={shownCrafts}
                setSurfaceCraft={setSurfaceCraft}
                accessoryNames={lists.accessoryNames}
                renderChooserList={renderChooserList}
                openItem={open}
                source={source}
                hasServerViewmodel={serverViewmodel}
                showContents={hasContents ? showContents : undefined}
                angle={preferences.angle}
                setAngle={setAngle}
                theme={preferences.theme}
                expanded={expanded}
                setExpanded={setExpanded}
                favorite={favorites.has(currentItem.id) || currentItem.favoriteCopy !== undefined}
                toggleFavorite={toggleFavorite}
                showMessage={showToast}
                renderPickerList={renderPickerList}
                openSourceSettings={openSourceSettings}
                onServerAssetError={serverAssetFailed}
                saveLoadout={openSaveLoadout}
                savedLoadoutName={savedLoadoutName}
                saveWeaponEdit={saveWeaponEdit}
                onWeaponEdit={onWeaponEdit}
                captureAlpha={preferences.captureAlpha}
                setCaptureAlpha={(captureAlpha) => setPreferences((now) => ({ ...now, captureAlpha }))}
              />
            ) : null}
            {shownPage === "catalog" ? (
              <CatalogBrowser
                items={catalog.items}
                favorites={favorites}
                toggle={toggleFavorite}
                open={open}
                browse={browse}
                status={catalog.status}
                retry={catalog.retry}
                filters={catalogFilters}
                setFilters={setCatalogFilters}
                selectedId={currentItem.id}
              />
            ) : null}
            {shownPage === "preview" && shown ? (
              <ItemPage
                item={shown}
                favorite={favorites.has(shown.id)}
                toggleFavorite={() => toggleFavorite(shown.id)}
                back={back}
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
                section={favoritesSection}
                setSection={setFavoritesSection}
                filters={favoritesFilters}
                setFilters={setFavoritesFilters}
                currentItemId={currentItem.id}
                openCopyId={studio.copyId}
                itemState={(item) => ({ finish: finishFor(item, finishes), cosmetics: crafts[item.id], petAnimation: petAnimations[item.id] })}
                copyRemoved={() => setStudio((current) => ({ ...current, copyId: null }))}
                openItem={open}
                openLoadout={openLoadout}
                openScene={openScene}
                newScene={() => changePage("scene")}
                onExport={(chosen) => setExportSelection(exportSelectionOf(chosen))}
                onShare={(chosen) => chosen.kind !== "item" && setShareSelection(chosen)}
                onImport={() => setImporting(true)}
                browse={browse}
                browseAgents={browseAgents}
                showToast={showToast}
              />
            ) : null}
            {shownPage === "settings" ? (
              <SettingsPage
                source={{ server, clientOnly, onChange: changeSource, onLocalChange: localChanged, onServerRefresh: serverRefreshed }}
                preferences={preferences}
                setPreferences={setPreferences}
                showToast={showToast}
                exportTools={<ExportToolsPanel />}
                updates={updater.enabled ? <UpdateSettingsCard updater={updater} /> : undefined}
                profile={<ProfileCard />}
                explore={() => setWelcomeMode("manual")}
              />
            ) : null}
            {shownPage === "panel" ? (
              <>
                <h1 className="panel-heading">{text("Панель", "Dashboard")}</h1>
                <OwnerDashboard />
              </>
            ) : null}
            </div>
            {sceneMounted ? (
              <ScenePage
                active={page === "scene" && shownPage === "scene"}
                document={sceneDocument}
                onChange={setSceneDocument}
                loadouts={loadoutStore.loadouts}
                saved={sceneStore.scenes}
                catalog={catalog.byId}
                source={source}
                preferences={preferences}
                onSave={saveScene}
                onExport={(scene) => setExportSelection({ scene })}
                onShare={(scene) => setShareSelection({ kind: "scene", scene })}
                onBrowse={browseAgents}
                onCacheSettings={toSettings}
                onMessage={showToast}
                animationFavorites={animationFavorites}
                toggleAnimationFavorite={toggleAnimationFavorite}
              />
            ) : null}
          </main>
        </div>
        {health.failure && !clientOnly && !expanded ? (
          <ServerNotice kind={health.failure} dismiss={health.dismiss} openLocal={openLocalFiles} />
        ) : null}
        {welcomeShown ? (
          <WelcomeDialog
            onClose={() => setWelcomeMode("closed")}
            onAgents={() => {
              setWelcomeMode("closed");
              setCatalogFilters({ ...DEFAULT_FILTERS, category: "agents" });
              changePage("catalog");
            }}
            onSkins={() => {
              setWelcomeMode("closed");
              changePage("catalog");
            }}
          />
        ) : null}
        {sourceDialog ? (
          <ModelSourceDialog
            server={server}
            clientOnly={clientOnly}
            onChange={changeSource}
            onLocalChange={localChanged}
            onServerRefresh={serverRefreshed}
            close={() => setSourceDialog(false)}
          />
        ) : null}
        {savingLoadout ? (
          <SaveLoadoutDialog
            unsaved={savingLoadout}
            saved={loadoutStore.loadouts}
            catalog={catalog.byId}
            onSave={(name, replaceId) => saveLoadout(savingLoadout, name, replaceId)}
            close={() => setSavingLoadout(null)}
          />
        ) : null}
        {exportSelection && isDesktopEdition() ? (
          <ExportDialog
            selection={exportSelection}
            catalogue={catalog.byId}
            source={source}
            onClose={() => setExportSelection(null)}
            onExported={(folder) => {
              setExportSelection(null);
              showToast(`${text("Экспорт сохранён в ", "Export saved to ")}${folder}`);
            }}
          />
        ) : null}
        {exportSelection && !isDesktopEdition() ? (
          <ContinueInWindowsDialog selection={exportSelection} onClose={() => setExportSelection(null)} />
        ) : null}
        <ConnectBrowserDialog
          active={started}
          ready={started && !welcomeShown && !dialogOpen}
        />
        {shareSelection ? <ShareCodeDialog selection={shareSelection} onClose={() => setShareSelection(null)} /> : null}
        {importing ? (
          <ImportCodeDialog catalogue={localById} catalogueStatus={localStatus} onImport={importShared} onClose={() => setImporting(false)} />
        ) : null}
        {toast ? (
          <div className="toast" role="status" aria-live="polite">
            {toast}
          </div>
        ) : null}
      </div>
    </PriceProvider>
    </ComponentsContext.Provider>
  );
}
