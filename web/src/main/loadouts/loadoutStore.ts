// The saved loadouts: every operation reads the stored list afresh, changes it, writes the whole
// array and publishes it, so two windows working on the same storage never lose each other's edits.
import { useMemo } from "react";
import { canonicalJson } from "./canonicalJson";
import { normalizeLoadoutItem } from "./fingerprint";
import { isLoadoutColor, loadoutColor } from "../../model/loadouts/loadoutColor";
import { LOADOUTS_KEY, readLoadout, type AgentLoadout, type LoadoutItem, type UnsavedLoadout } from "../../model/loadouts/loadoutRecord";
import { uniqueName } from "./loadoutNames";
import { pageStorage, readList, useStoredList, writeList, type StorageLike } from "./storedList";

export const LOADOUT_MISSING = "The loadout no longer exists.";
export const REPLACED_LOADOUT_MISSING = "The loadout to replace no longer exists.";
export const WEAPON_CHANGED = "The saved weapon changed in another window.";
export const WEAPON_REQUIRED = "Choose a weapon before saving.";

export interface LoadoutOperations {
  add(unsaved: UnsavedLoadout, name: string): string | false;
  setColor(id: string, color: string): boolean;
  duplicate(id: string): boolean;
  replace(id: string, unsaved: UnsavedLoadout, name: string): boolean;
  /** Throws the texts above or the storage's refusal. */
  updateWeapon(id: string, expected: LoadoutItem | null, next: Partial<LoadoutItem>): void;
  remove(id: string): boolean;
}

export interface LoadoutStore extends LoadoutOperations {
  loadouts: AgentLoadout[];
}

export const readLoadouts = (storage: StorageLike | null) => readList(storage, LOADOUTS_KEY, readLoadout);

const deepCopy = <T,>(value: T): T => structuredClone(value);

export function loadoutOperations(
  storage: StorageLike | null,
  publish: (list: AgentLoadout[]) => void,
  newId: () => string = () => crypto.randomUUID(),
): LoadoutOperations {
  const commit = (list: AgentLoadout[]) => {
    writeList(storage, LOADOUTS_KEY, list);
    publish(list);
  };
  // Any refusal, thrown texts included, answers false and leaves the stored list as it was.
  const attempt = <T,>(change: (list: AgentLoadout[]) => T): T | false => {
    try {
      return change(readLoadouts(storage));
    } catch {
      return false;
    }
  };
  const indexOf = (list: AgentLoadout[], id: string, missing: string) => {
    const index = list.findIndex((loadout) => loadout.id === id);
    if (index < 0) throw new Error(missing);
    return index;
  };

  return {
    add: (unsaved, name) =>
      attempt((list) => {
        const id = newId();
        commit([{ ...deepCopy(unsaved), id, name }, ...list]);
        return id;
      }),
    setColor: (id, color) =>
      isLoadoutColor(color) &&
      attempt((list) => {
        const index = indexOf(list, id, LOADOUT_MISSING);
        commit(list.map((loadout, at) => (at === index ? { ...loadout, color } : loadout)));
        return true;
      }),
    duplicate: (id) =>
      attempt((list) => {
        const index = indexOf(list, id, LOADOUT_MISSING);
        const source = list[index];
        const copy: AgentLoadout = { ...deepCopy(source), id: newId(), color: loadoutColor(source), name: uniqueName(list, source.name) };
        commit([...list.slice(0, index + 1), copy, ...list.slice(index + 1)]);
        return true;
      }),
    replace: (id, unsaved, name) =>
      attempt((list) => {
        const index = indexOf(list, id, REPLACED_LOADOUT_MISSING);
        const old = list[index];
        const next: AgentLoadout = { ...deepCopy(unsaved), id, name };
        delete next.color;
        if (old.color !== undefined) next.color = old.color;
        commit(list.map((loadout, at) => (at === index ? next : loadout)));
        return true;
      }),
    updateWeapon: (id, expected, next) => {
      const list = readLoadouts(storage);
      const index = indexOf(list, id, LOADOUT_MISSING);
      const stored = list[index].weapon;
      if (canonicalJson(normalizeLoadoutItem(expected)) !== canonicalJson(normalizeLoadoutItem(stored))) throw new Error(WEAPON_CHANGED);
      if (stored === null && (typeof next.itemId !== "string" || typeof next.name !== "string")) throw new Error(WEAPON_REQUIRED);
      const weapon = { ...stored, ...deepCopy(next) } as LoadoutItem;
      commit(list.map((loadout, at) => (at === index ? { ...loadout, weapon } : loadout)));
    },
    remove: (id) =>
      attempt((list) => {
        commit(list.filter((loadout) => loadout.id !== id));
        return true;
      }),
  };
}

const readPageLoadouts = () => readLoadouts(pageStorage());

/** The store as the application root holds it: the listed loadouts and the operations. */
export function useLoadoutStore(): LoadoutStore {
  const [loadouts, publish] = useStoredList(LOADOUTS_KEY, readPageLoadouts);
  const operations = useMemo(() => loadoutOperations(pageStorage(), publish), [publish]);
  return { loadouts, ...operations };
}
