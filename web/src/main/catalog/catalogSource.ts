// The catalogue source: loads "catalog.json" and "local-props.json" once per root, and again on retry.
import { useCallback, useEffect, useMemo, useState } from "react";
import { fetchFromServer, type CatalogueStatus } from "../../shared";
import { DEFAULT_ITEM, prepareCatalog, type CatalogItem } from "../../model/catalog/items";
import { isDefaultItem } from "../../model/catalog/itemKind";

export class CatalogLoadError extends Error {}

async function readProps(base: string, signal: AbortSignal): Promise<string | null> {
  try {
    const answer = await fetchFromServer(new URL("local-props.json", base), { signal });
    return answer.ok ? await answer.text() : null;
  } catch (error) {
    if (signal.aborted) throw error;
    return null;
  }
}

async function readRecords(base: string, signal: AbortSignal): Promise<string | null> {
  const answer = await fetchFromServer(new URL("catalog.json", base), { signal });
  if (!answer.ok) throw new CatalogLoadError("Catalog unavailable");
  return answer.text().catch(() => null);
}

function parseOr<T>(text: string | null, fallback: T): unknown {
  if (text === null) return fallback;
  try {
    return JSON.parse(text);
  } catch {
    return fallback;
  }
}

const measure = (name: string, start: number) => {
  const end = performance.now();
  // Named measures let the benchmark split a real page's load into transfer, parse and merge.
  performance.measure(name, { start, end });
  return end;
};

/** Both files are requested at once, relative to the page's base address. */
export async function loadCatalog(signal: AbortSignal, base = document.baseURI): Promise<CatalogItem[]> {
  const requested = performance.now();
  const [propsText, recordsText] = await Promise.all([readProps(base, signal), readRecords(base, signal)]);
  const fetched = measure("velmora:catalog-fetch", requested);
  const props = parseOr(propsText, {});
  const records = parseOr(recordsText, null);
  if (!Array.isArray(records) || records.length === 0) throw new CatalogLoadError("Empty catalog");
  const parsed = measure("velmora:catalog-parse", fetched);
  const items = prepareCatalog(records, props);
  measure("velmora:catalog-prepare", parsed);
  return items;
}

interface PendingLoad {
  abort: AbortController;
  items: Promise<CatalogItem[]>;
  requested: number;
}

function startLoad(base?: string): PendingLoad {
  const abort = new AbortController();
  const requested = performance.now();
  const items = loadCatalog(abort.signal, base);
  // The taker handles the outcome; an untaken early load must not report an unhandled rejection.
  items.catch(() => {});
  return { abort, items, requested };
}

let earlyLoad: PendingLoad | null = null;

/**
 * Starts the first load before the page renders, so the transfer overlaps the first render; the
 * catalogue source adopts it once. Later loads (retry, a new root) start afresh.
 */
export function requestCatalogEarly(base?: string): void {
  earlyLoad ??= startLoad(base);
}

export function takeCatalogLoad(base?: string): PendingLoad {
  const taken = earlyLoad ?? startLoad(base);
  earlyLoad = null;
  return taken;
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
    const load = attempt === 0 ? takeCatalogLoad() : startLoad();
    setStatus("loading");
    load.items.then(
      (loaded) => {
        if (load.abort.signal.aborted) return;
        setItems(loaded);
        setStatus("ready");
        // An adopted early load counts from its own request, not from this effect.
        performance.measure("velmora:catalog-load", { start: load.requested, end: performance.now() });
      },
      () => {
        if (!load.abort.signal.aborted) setStatus("error");
      },
    );
    return () => load.abort.abort();
  }, [attempt]);

  const retry = useCallback(() => setAttempt((count) => count + 1), []);
  const byId = useMemo(() => indexById(items), [items]);
  return { items, byId, status, retry };
}
