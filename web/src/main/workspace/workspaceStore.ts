// The page's workspace: what is on the studio stage, the finishes, accessories and pet clips kept
// per item, the catalogue filters and which root dialog is open. One store that components read
// through `useSyncExternalStore`, so no value and setter pair has to be handed down the tree.
import { createContext, useCallback, useContext, useSyncExternalStore, type SetStateAction } from "react";
import type { Workspace } from "../../shared";
import type { AccessoryRecord } from "../../model/accessories/record";
import { DEFAULT_FILTERS, type CatalogFilters } from "../catalog/filters";
import { DEFAULT_ITEM } from "../../model/catalog/items";
import type { Finish } from "../../model/catalog/wear";
import type { ExportSelection } from "../../model/export/exportTypes";
import type { FavoritesSection } from "../favorites/FavoritesPage";
import type { LoadoutItem, UnsavedLoadout } from "../../model/loadouts/loadoutRecord";
import type { StudioState } from "../root/openItem";
import type { WelcomeGate } from "../root/welcome";
import type { SharedSelection } from "../share/shareCode";
import type { AccessoryChooser } from "../studio/accessoryFlows";

/** The catalogue pickers keep a filter record each; the two weapon pickers share one. */
export type PickerFilterKey = "items" | "gloves" | "weapons" | AccessoryChooser["kind"];

export interface WorkspaceState {
  studio: StudioState;
  finishes: Record<string, Finish>;
  crafts: Record<string, AccessoryRecord>;
  petAnimations: Record<string, string>;
  catalogFilters: CatalogFilters;
  pickerFilters: Record<PickerFilterKey, CatalogFilters>;
  favoritesSection: FavoritesSection;
  favoritesFilters: CatalogFilters;
  // The root's dialogs.
  welcomeMode: WelcomeGate["mode"];
  sourceDialog: boolean;
  savingLoadout: UnsavedLoadout | null;
  /** What the export dialog exports; the favourites cards and the scene editor set it. */
  exportSelection: ExportSelection | null;
  shareSelection: SharedSelection | null;
  importing: boolean;
  /** The loadout weapon editor saves against the loadout weapon it started from. */
  weaponEdit: { loadoutId: string | null; expected: LoadoutItem | null } | null;
}

export interface WorkspaceStore {
  get(): WorkspaceState;
  subscribe(listener: () => void): () => void;
  /** Like a state setter: a value or an update of the current one; listeners hear only of changes. */
  set<K extends keyof WorkspaceState>(key: K, next: SetStateAction<WorkspaceState[K]>): void;
}

export function initialWorkspace(stored: Workspace, welcomeMode: WelcomeGate["mode"]): WorkspaceState {
  return {
    studio: {
      studioId: stored.studioId ?? DEFAULT_ITEM.id,
      gloveId: stored.gloveId,
      weaponId: stored.weaponId ?? null,
      weaponOverride: null,
      lastWeaponId: null,
      glovesExplicit: false,
      copyId: null,
      loadoutId: null,
      animation: null,
      playback: null,
      shoulderPets: stored.shoulderPets,
      rebuild: 0,
    },
    finishes: stored.finishes,
    crafts: stored.crafts as Record<string, AccessoryRecord>,
    petAnimations: stored.petAnimations,
    catalogFilters: DEFAULT_FILTERS,
    pickerFilters: {
      items: DEFAULT_FILTERS, gloves: DEFAULT_FILTERS, weapons: DEFAULT_FILTERS, sticker: DEFAULT_FILTERS, charm: DEFAULT_FILTERS, pet: DEFAULT_FILTERS,
    },
    favoritesSection: "items",
    favoritesFilters: DEFAULT_FILTERS,
    welcomeMode,
    sourceDialog: false,
    savingLoadout: null,
    exportSelection: null,
    shareSelection: null,
    importing: false,
    weaponEdit: null,
  };
}

export function createWorkspaceStore(initial: WorkspaceState): WorkspaceStore {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(key, next) {
      const value = typeof next === "function" ? (next as (current: WorkspaceState[typeof key]) => WorkspaceState[typeof key])(state[key]) : next;
      if (Object.is(value, state[key])) return;
      state = { ...state, [key]: value };
      for (const listener of [...listeners]) listener();
    },
  };
}

export const WorkspaceContext = createContext<WorkspaceStore | null>(null);

export function useWorkspaceStore(): WorkspaceStore {
  const store = useContext(WorkspaceContext);
  if (!store) throw new Error("The workspace store is not provided.");
  return store;
}

/** One field of the workspace; the component renders again when that field changes. */
export function useWorkspace<K extends keyof WorkspaceState>(key: K): WorkspaceState[K] {
  const store = useWorkspaceStore();
  const read = useCallback(() => store.get()[key], [store, key]);
  return useSyncExternalStore(store.subscribe, read, read);
}

/** The setter of one field, stable for the store's life. */
export function useWorkspaceSetter<K extends keyof WorkspaceState>(key: K): (next: SetStateAction<WorkspaceState[K]>) => void {
  const store = useWorkspaceStore();
  return useCallback((next: SetStateAction<WorkspaceState[K]>) => store.set(key, next), [store, key]);
}
