// What opening an item does to the shared studio state of the root.
import type { AnimationChoice, PlaybackRequest } from "../../model/animations/animationChoice";
import type { CatalogItem } from "../../model/catalog/items";
import { hasModel, isPaintItem } from "../../model/catalog/itemKind";
import type { PageId } from "./sections";

export const ROOT_WEAPON_CATEGORIES: ReadonlySet<string> = new Set(["knives", "rifles", "pistols", "mid", "other"]);
export const isRootWeapon = (item: CatalogItem) => isPaintItem(item) && ROOT_WEAPON_CATEGORIES.has(item.category);

export interface StudioState {
  studioId: string;
  gloveId: string | null;
  weaponId: string | null;
  weaponOverride: string | null;
  lastWeaponId: string | null;
  glovesExplicit: boolean;
  copyId: string | null;
  loadoutId: string | null;
  /** The agent's animation and the request the player follows. */
  animation: AnimationChoice | null;
  playback: PlaybackRequest | null;
  shoulderPets: Record<string, string>;
  rebuild: number;
}

export interface PreviewState {
  stack: CatalogItem[];
  returnPage: "catalog" | "favorites" | "inspect";
}

export interface OpenContext {
  current: CatalogItem;
  page: PageId;
  preview: PreviewState;
  isAgentWeapon: (id: string) => boolean;
}

export type OpenOutcome =
  | { kind: "preview"; studio: StudioState; preview: PreviewState; page: "preview" }
  | { kind: "inspect"; studio: StudioState; page: "inspect" };

/** The item page with `item` on top: pushed on the stack while the item page shows, else alone
 *  with the page to return to. */
export function pushPreview(item: CatalogItem, page: PageId, preview: PreviewState): PreviewState {
  if (page === "preview") return { ...preview, stack: [...preview.stack, item] };
  return { stack: [item], returnPage: page === "favorites" || page === "inspect" ? page : "catalog" };
}

export function openItem(state: StudioState, item: CatalogItem, context: OpenContext): OpenOutcome {
  const copyId = item.favoriteCopy?.id ?? null;
  const newCopy = copyId !== state.copyId;
  const studio: StudioState = { ...state, loadoutId: null, copyId };
  if (!hasModel(item)) return { kind: "preview", studio, preview: pushPreview(item, context.page, context.preview), page: "preview" };
  if (item.category === "agents") {
    const currentIsAgent = context.current.category === "agents";
    const armed = !currentIsAgent && studio.lastWeaponId !== null && context.isAgentWeapon(studio.lastWeaponId) ? studio.lastWeaponId : null;
    studio.weaponId = armed;
    if (armed === null && !studio.glovesExplicit) studio.gloveId = null;
    studio.shoulderPets = { ...studio.shoulderPets, [item.id]: "" };
    if (!currentIsAgent) {
      // The animation browser picks the default clip for the new weapon.
      studio.animation = null;
      studio.playback = null;
      studio.rebuild += 1;
    }
    studio.lastWeaponId = null;
    studio.glovesExplicit = false;
  } else {
    if (item.id !== context.current.id || newCopy) {
      studio.animation = null;
      studio.playback = null;
      studio.weaponOverride = null;
    }
    if (item.category === "gloves") {
      studio.gloveId = item.id;
      studio.glovesExplicit = true;
    }
    studio.lastWeaponId = isRootWeapon(item) ? item.id : null;
  }
  if (newCopy && studio.rebuild === state.rebuild) studio.rebuild += 1;
  studio.studioId = item.id;
  return { kind: "inspect", studio, page: "inspect" };
}
