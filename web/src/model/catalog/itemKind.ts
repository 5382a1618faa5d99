// What kind of item the studio shows; the kind decides views, sections and the dock.
import { isDefaultItem, isNativeSticker, isPaintItem, type CatalogItem } from "./items";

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
