// Every key the front-end keeps in local storage, with the reader that turns any stored text
// into a usable value. Owners of the later stores extend their readers; the fallbacks stay here.
import { readLanguage } from "./language";
import { readPreferences } from "./preferences";
import { readAssetServer } from "./serverAddress";
import { isFiniteNumber, isPlainObject, parseStoredJson } from "./storage";
import { readWorkspace } from "./workspace";

export const WELCOME_REVISION = "studio-1";
export const STUDIO_PANELS = [
  "finish", "overview", "gloves", "agent-weapon-finish", "animations", "loadout", "accessories", "sticker", "frost",
] as const;
export type StudioPanel = (typeof STUDIO_PANELS)[number];

export const STUDIO_PANEL_KEY = "velmora.studio-panel.v1";

/** The studio's open section: a stored null keeps the panel closed, anything unreadable is "finish". */
export function readStudioPanel(raw: string | null): StudioPanel | null {
  const value = parseStoredJson(raw);
  if (value === null) return null;
  return STUDIO_PANELS.includes(value as StudioPanel) ? (value as StudioPanel) : "finish";
}

export function readBrowserCacheGb(raw: string | null): number {
  const value = Number(raw ?? "");
  if (raw === null || raw.trim() === "" || !Number.isFinite(value) || value === 0) return 5;
  return Math.min(50, Math.max(1, value));
}

function readArray(raw: string | null, keep: (entry: unknown) => boolean = () => true): unknown[] {
  const value = parseStoredJson(raw);
  return Array.isArray(value) ? value.filter(keep) : [];
}

/** A stored panel position {x, y}; null when missing or damaged. */
export function readPanelPosition(raw: string | null): { x: number; y: number } | null {
  const value = parseStoredJson(raw);
  return isPlainObject(value) && isFiniteNumber(value.x) && isFiniteNumber(value.y) ? { x: value.x, y: value.y } : null;
}

const isString = (entry: unknown) => typeof entry === "string";

export interface StoredKey {
  key: string;
  read: (raw: string | null) => unknown;
}

export const STORAGE_KEYS: readonly StoredKey[] = [
  { key: "velmora.language", read: readLanguage },
  { key: "velmora.preferences", read: (raw) => readPreferences(raw) },
  { key: "velmora.workspace.v1", read: (raw) => readWorkspace(raw) },
  { key: "velmora.welcome-revision", read: (raw) => raw === WELCOME_REVISION },
  { key: "velmora.asset-server.v1", read: readAssetServer },
  { key: "velmora.browser-cache-gb", read: readBrowserCacheGb },
  { key: "velmora.browser-credential.v1", read: (raw) => (raw !== null && /^[0-9a-f]{64}$/.test(raw) ? raw : null) },
  { key: "velmora.profile.v1", read: (raw) => { const v = parseStoredJson(raw); return isPlainObject(v) ? v : null; } },
  { key: "velmora.scenes.v1", read: (raw) => readArray(raw, isPlainObject) },
  { key: "velmora.item-copies.v1", read: (raw) => readArray(raw, isPlainObject) },
  { key: "velmora.favorites", read: (raw) => readArray(raw, isString) },
  { key: "velmora.animation-favorites.v1", read: (raw) => readArray(raw, isString) },
  { key: "velmora.agent-loadouts.v1", read: (raw) => readArray(raw, isPlainObject) },
  { key: STUDIO_PANEL_KEY, read: readStudioPanel },
  { key: "velmora.studio-position.v1", read: readPanelPosition },
  { key: "velmora.weapon-editor-position.v1", read: readPanelPosition },
];
