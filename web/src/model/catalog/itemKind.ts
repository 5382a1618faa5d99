// What kind an item is, read in one place: the catalogue's id prefixes, the model the item has,
// the road that prepares it and the kind the studio shows (which decides views, sections and the dock).
import type { CatalogItem } from "./items";

/** What the catalogue's id prefix says an item is. */
export type IdKind = "agent" | "pet" | "charm" | "collectible" | "sticker" | "stickerSlab" | "skin" | "graffiti" | "highlight";

const ID_PREFIXES: readonly (readonly [string, IdKind])[] = [
  ["agent-", "agent"],
  ["pet-", "pet"],
  ["keychain-", "charm"],
  ["collectible-", "collectible"],
  ["sticker-", "sticker"],
  ["sticker_slab-", "stickerSlab"],
  ["skin-", "skin"],
  ["graffiti-", "graffiti"],
  ["highlight-", "highlight"],
];

export function idKind(id: string): IdKind | null {
  return ID_PREFIXES.find(([prefix]) => id.startsWith(prefix))?.[1] ?? null;
}

export const isPaintItem = (item: CatalogItem) => item.defindex !== undefined && item.paintindex !== undefined;
export const isNativeSticker = (item: CatalogItem) => item.category === "stickers" && idKind(item.id) === "sticker" && item.localIcon === true;
export const hasModel = (item: CatalogItem) => isPaintItem(item) || item.localProp === true || isNativeSticker(item);
/** The default item is recognised by its model and finish, whatever id the catalogue gives it. */
export const isDefaultItem = (item: CatalogItem) => item.defindex === 522 && item.paintindex === 417;

/** How the item's model is prepared: a weapon model, an agent rig, a prop, a native sticker, or none. */
export type ModelKind = "model" | "agent" | "prop" | "sticker" | "none";

// Every view, export and scene prepares an item by this one decision. A base weapon is a prop of
// the catalogue too, but its prop holds every body of the model at once and the server publishes
// none; its definition index with paint 0 names the one body, from either source.
export function modelKind(item: CatalogItem): ModelKind {
  if (isNativeSticker(item)) return "sticker";
  if (idKind(item.id) === "agent") return "agent";
  if (isPaintItem(item)) return "model";
  if (item.localProp === true) return "prop";
  if (item.defindex !== undefined) return "model";
  return "none";
}

/** The prop id of an item whose model is a prop or an agent, else null. */
export function propIdOf(item: CatalogItem): string | null {
  const kind = modelKind(item);
  return kind === "prop" || kind === "agent" ? item.id : null;
}

export type StudioKind = "agent" | "pet" | "glove" | "weapon" | "sticker" | "other";

export interface StudioItemKind {
  kind: StudioKind;
  /** The built-in Stiletto Black Pearl, which has a view of its own. */
  demo: boolean;
}

// The first match wins: agents and pets may carry a definition index of their prop, gloves carry
// both indexes like any weapon, and the demo item is a weapon as well.
export function studioItemKind(item: CatalogItem): StudioItemKind {
  const demo = isDefaultItem(item);
  if (item.category === "agents") return { kind: "agent", demo: false };
  if (item.category === "pets") return { kind: "pet", demo: false };
  if (item.category === "gloves") return { kind: "glove", demo: false };
  if (isPaintItem(item)) return { kind: "weapon", demo };
  if (isNativeSticker(item)) return { kind: "sticker", demo: false };
  return { kind: "other", demo: false };
}

/** Items whose finish has a seed and a wear to set. */
export function hasAdjustableFinish(item: CatalogItem | null | undefined): boolean {
  if (!item || !isPaintItem(item)) return false;
  return (item.paintindex ?? 0) > 0 && (item.maxFloat ?? 1) > (item.minFloat ?? 0);
}
