// The catalogue cut down to what the resource server in use can deliver, read from its components
// index. A stored copy of the index shows at once and keeps working while the server is offline.
import { createContext, useCallback, useEffect, useMemo, useState } from "react";
import { isPlainObject, readServerResource, type CatalogueStatus } from "../../shared";
import type { CatalogItem } from "../../model/catalog/items";
import { isNativeSticker, isPaintItem } from "../../model/catalog/itemKind";

type Section = Record<string, unknown>;

export interface Components {
  version: 2;
  revision: string;
  models: Section;
  weapons: Section;
  gloves: Section;
  agentPresets: Section;
  appearances: Section;
  paints: Section;
  props: Section;
  agents: Section;
  agentClips: Section;
  viewmodels: Section;
  agentLibrary?: unknown;
  images?: unknown;
}

export const COMPONENTS_PATH = "v2/components.json";
export const DEFAULT_AGENT_LIBRARY = "v2/agent-library.json";
const BAD_INDEX_TEXT = "Сервер вернул некорректный каталог.";
const LOAD_FAILED_TEXT = "Не удалось загрузить каталог сервера.";
const SECTIONS = ["models", "weapons", "gloves", "agentPresets", "appearances", "paints", "props", "agents", "agentClips", "viewmodels"] as const;

/** The components index of the server in use; null while none is loaded or with the local game files. */
export const ComponentsContext = createContext<Components | null>(null);

// A JSON array passes as a section too: the publisher writes empty sections either way.
const isSection = (value: unknown) => typeof value === "object" && value !== null;

export function isComponentsIndex(value: unknown): value is Components {
  return (
    isPlainObject(value) &&
    value.version === 2 &&
    typeof value.revision === "string" &&
    SECTIONS.every((name) => isSection(value[name]))
  );
}

export async function readComponentsIndex(server: string, storedOnly = false): Promise<Components> {
  const bytes = await readServerResource(server, COMPONENTS_PATH, storedOnly ? "cachedcatalogue" : "catalogue");
  // Bytes that are no UTF-8 JSON are a bad index like a wrong shape; a failed read keeps its own text.
  let index: unknown;
  try {
    index = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  } catch {
    throw new Error(BAD_INDEX_TEXT);
  }
  if (!isComponentsIndex(index)) throw new Error(BAD_INDEX_TEXT);
  return index;
}

/** The path of the server's animation list; anything but a text (the publisher writes null until
 *  animations are published) means the default path. */
export function agentLibraryPath(index: Components | null): string {
  return typeof index?.agentLibrary === "string" ? index.agentLibrary : DEFAULT_AGENT_LIBRARY;
}

const entry = (section: unknown, key: string): Section | undefined => {
  if (!isSection(section) || !Object.hasOwn(section as object, key)) return undefined;
  const value = (section as Section)[key];
  return isPlainObject(value) ? value : undefined;
};
const has = (section: unknown, key: string) => isSection(section) && Object.hasOwn(section as object, key);

/** The model group key of the item's appearance: definition, "-", 1 for a legacy model else 0. */
export function serverModelGroupKey(item: Pick<CatalogItem, "defindex" | "paintindex">, index: Components): string | null {
  if (item.defindex === undefined || item.paintindex === undefined) return null;
  const appearance = entry(index.appearances, `${item.defindex}-${item.paintindex}`);
  if (!appearance) return null;
  return `${item.defindex}-${appearance.legacy === true ? 1 : 0}`;
}

/** The server can build the first-person view of the weapon (an item, or the weapon in hand). */
export function hasServerViewmodel(item: Pick<CatalogItem, "defindex" | "paintindex">, index: Components): boolean {
  const group = serverModelGroupKey(item, index);
  return group !== null && has(index.weapons, group) && has(index.viewmodels, group);
}

export function hasServerAgentWeapon(item: CatalogItem, index: Components): boolean {
  const group = serverModelGroupKey(item, index);
  return group !== null && has(index.weapons, group) && entry(index.agentPresets, String(item.defindex))?.idle !== undefined;
}

/** Gloves need both their world and their first-person model on the server. */
export function hasServerGloves(item: CatalogItem, index: Components): boolean {
  const gloves = item.defindex === undefined ? undefined : entry(index.gloves, String(item.defindex));
  return typeof gloves?.world === "string" && typeof gloves.viewmodel === "string";
}

export function isAvailableOnServer(item: CatalogItem, index: Components): boolean {
  if (isPaintItem(item)) {
    const group = serverModelGroupKey(item, index);
    if (group === null || !has(index.models, group)) return false;
    return item.paintindex === 0 || has(index.paints, `${item.defindex}-${item.paintindex}`);
  }
  if (item.category === "agents") {
    return entry(index.agents, item.id)?.body !== undefined && entry(index.agentPresets, "0")?.idle !== undefined;
  }
  return entry(index.props, item.id)?.model !== undefined || has(index.images, item.id);
}

/** The local items the server can deliver, in their order; one it offers only as a picture loses
 *  its local model so that it shows as a picture. */
export function narrowCatalogue(items: readonly CatalogItem[], index: Components): CatalogItem[] {
  const narrowed: CatalogItem[] = [];
  for (const item of items) {
    if (!isAvailableOnServer(item, index)) continue;
    const pictureOnly =
      item.localProp === true && !isNativeSticker(item) && !isPaintItem(item) && item.category !== "agents" && entry(index.props, item.id)?.model === undefined;
    narrowed.push(pictureOnly ? { ...item, localProp: false } : item);
  }
  return narrowed;
}

export interface ServerCatalogue {
  items: readonly CatalogItem[];
  data: Components | null;
  status: CatalogueStatus;
  error: string | null;
  retry: () => void;
}

export interface IndexReport {
  data?: Components;
  error?: string;
}

/** One load of the index: the stored copy first, then a fresh one. `report` is called only while
 *  `alive` holds, so a load for a server no longer in use changes nothing. */
export async function loadComponentsIndex(server: string, report: (update: IndexReport) => void, alive: () => boolean): Promise<void> {
  let shownStored = false;
  try {
    const stored = await readComponentsIndex(server, true);
    if (!alive()) return;
    shownStored = true;
    report({ data: stored });
  } catch {
    // No usable stored copy: the fresh read decides.
  }
  try {
    const fresh = await readComponentsIndex(server);
    if (alive()) report({ data: fresh });
  } catch (error) {
    if (!alive() || shownStored) return;
    const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
    report({ error: text || LOAD_FAILED_TEXT });
  }
}

export function useServerCatalogue(server: string | null, localItems: readonly CatalogItem[]): ServerCatalogue {
  const [state, setState] = useState<{ server: string; data: Components | null; error: string | null } | null>(null);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    if (!server) return;
    let live = true;
    setState((current) => ({ server, data: current?.server === server ? current.data : null, error: null }));
    void loadComponentsIndex(
      server,
      (update) =>
        setState((current) => {
          const data = current?.server === server ? current.data : null;
          return update.data ? { server, data: update.data, error: null } : { server, data, error: update.error ?? null };
        }),
      () => live,
    );
    return () => {
      live = false;
    };
  }, [server, attempt]);

  const retry = useCallback(() => setAttempt((count) => count + 1), []);
  const own = server && state?.server === server ? state : null;
  const data = own?.data ?? null;
  const error = own?.error ?? null;
  const items = useMemo(() => (!server ? localItems : data ? narrowCatalogue(localItems, data) : []), [server, localItems, data]);
  const status: CatalogueStatus = !server || data ? "ready" : error ? "error" : "loading";
  return { items, data: server ? data : null, status, error, retry };
}
