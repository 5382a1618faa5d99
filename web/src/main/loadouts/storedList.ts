// A store of user data kept as one JSON array under one storage key, rewritten whole on every
// change. Reading never fails: damaged text gives an empty list and bad elements are dropped.
import { useCallback, useEffect, useState } from "react";

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** The page's storage, or none when the browser refuses access to it. */
export function pageStorage(): StorageLike | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The stored elements that `accept` turns into records; an absent key is an empty list. */
export function readList<T>(storage: StorageLike | null, key: string, accept: (value: unknown) => T | null): T[] {
  try {
    const raw = storage?.getItem(key) ?? null;
    if (raw === null) return [];
    const value: unknown = JSON.parse(raw);
    if (!Array.isArray(value)) return [];
    const list: T[] = [];
    for (const entry of value) {
      const record = accept(entry);
      if (record !== null) list.push(record);
    }
    return list;
  } catch {
    return [];
  }
}

/** Writes the whole list; a refusal (quota, no storage) is thrown to the caller. */
export function writeList(storage: StorageLike | null, key: string, list: readonly unknown[]): void {
  if (!storage) throw new Error("Browser storage is unavailable.");
  storage.setItem(key, JSON.stringify(list));
}

/** True for a storage event that may have changed `key`: the key itself or a cleared storage. */
export const touchesKey = (event: Pick<StorageEvent, "key">, key: string) => event.key === key || event.key === null;

/**
 * The list as the page shows it, re-read when another window changes the key or clears the
 * storage. The returned publish function hands a freshly written list to the view.
 */
export function useStoredList<T>(key: string, read: () => T[]): [T[], (list: T[]) => void] {
  const [list, setList] = useState<T[]>(read);
  useEffect(() => {
    const changed = (event: StorageEvent) => {
      if (touchesKey(event, key)) setList(read());
    };
    globalThis.addEventListener?.("storage", changed);
    return () => globalThis.removeEventListener?.("storage", changed);
    // `read` is a module-level reader bound to `key`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  const publish = useCallback((next: T[]) => setList(next), []);
  return [list, publish];
}
