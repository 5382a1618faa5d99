// The catalogue source: loads "catalog.json" and "local-props.json" once per root, and again on retry.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { CatalogueStatus } from "../../shared";
import { DEFAULT_ITEM, isDefaultItem, prepareCatalog, type CatalogItem } from "./items";

export class CatalogLoadError extends Error {}

async function readProps(base: string, signal: AbortSignal): Promise<unknown> {
  try {
    const answer = await fetch(new URL("local-props.json", base), { signal });
    return answer.ok ? await answer.json() : {};
  } catch (error) {
    if (signal.aborted) throw error;
    return {};
  }
}

async function readRecords(base: string, signal: AbortSignal): Promise<unknown[]> {
  const answer = await fetch(new URL("catalog.json", base), { signal });
  if (!answer.ok) throw new CatalogLoadError("Catalog unavailable");
  const body: unknown = await answer.json().catch(() => null);
  if (!Array.isArray(body) || body.length === 0) throw new CatalogLoadError("Empty catalog");
  return body;
}

/** Both files are requested at once, relative to the page's base address. */
export async function loadCatalog(signal: AbortSignal, base = document.baseURI): Promise<CatalogItem[]> {
  const [props, records] = await Promise.all([readProps(base, signal), readRecords(base, signal)]);
  // Named marks let the benchmark read how long the merge and ordering take in a real page.
  const started = performance.now();
  const items = prepareCatalog(records, props);
  performance.measure("velmora:catalog-prepare", { start: started, end: performance.now() });
  return items;
}

export interface CatalogSource {
  items: readonly CatalogItem[];
  byId: ReadonlyMap<string, CatalogItem>;
  status: CatalogueStatus;
  retry: () => void;
}

export function indexById(items: readonly CatalogItem[]): Map<string, CatalogItem> {
  const byId = new Map(items.map((item) => [item.id, item]));
  // The built-in default id keeps working when the catalogue names that item differently.
  if (!byId.has(DEFAULT_ITEM.id)) byId.set(DEFAULT_ITEM.id, items.find(isDefaultItem) ?? DEFAULT_ITEM);
  return byId;
}

export function useCatalogSource(): CatalogSource {
  const [items, setItems] = useState<readonly CatalogItem[]>([DEFAULT_ITEM]);
  const [status, setStatus] = useState<CatalogueStatus>("loading");
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    const abort = new AbortController();
    const requested = performance.now();
    setStatus("loading");
    loadCatalog(abort.signal).then(
      (loaded) => {
        if (abort.signal.aborted) return;
        setItems(loaded);
        setStatus("ready");
        performance.measure("velmora:catalog-load", { start: requested, end: performance.now() });
      },
      () => {
        if (!abort.signal.aborted) setStatus("error");
      },
    );
    return () => abort.abort();
  }, [attempt]);

  const retry = useCallback(() => setAttempt((count) => count + 1), []);
  const byId = useMemo(() => indexById(items), [items]);
  return { items, byId, status, retry };
}
