// The favourites store: a set of ids kept under one storage key as a JSON array of strings.
import { useCallback, useEffect, useRef, useState } from "react";
import { parseStoredJson, readStored, writeStored } from "../../shared";

export const FAVORITES_KEY = "velmora.favorites";
export const ANIMATION_FAVORITES_KEY = "velmora.animation-favorites.v1";

export function readFavorites(raw: string | null): Set<string> {
  const value = parseStoredJson(raw);
  return new Set(Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === "string") : []);
}

export function toggled(favorites: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(favorites);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

/**
 * The set and its toggle. A refused write keeps the change in memory and reports it through
 * `onWriteFailed`, so the user learns that it will not survive a reload.
 */
export function useFavorites(key = FAVORITES_KEY, onWriteFailed?: () => void): [ReadonlySet<string>, (id: string) => void] {
  const [favorites, setFavorites] = useState<ReadonlySet<string>>(() => readFavorites(readStored(key)));
  const written = useRef(favorites);
  const reportFailure = useRef(onWriteFailed);
  reportFailure.current = onWriteFailed;
  useEffect(() => {
    if (written.current === favorites) return;
    written.current = favorites;
    if (!writeStored(key, JSON.stringify([...favorites]))) reportFailure.current?.();
  }, [key, favorites]);
  const toggle = useCallback((id: string) => setFavorites((previous) => toggled(previous, id)), []);
  return [favorites, toggle];
}
