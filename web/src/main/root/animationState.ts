// What playing an animation does to the root's studio state: the choice, the weapon override an
// animation picked from the library may set, and the playback request with its serial.
import type { AnimationChoice, PlaybackRequest } from "../../model/animations/animationChoice";
import { C4_ITEM, C4_ITEM_ID, defaultAnimation } from "../../model/animations/idleClips";
import { pickWeapon, type PickCandidate } from "../../model/animations/libraryClip";
import type { CatalogItem } from "../../model/catalog/items";
import type { StudioState } from "./openItem";

/** The weapon override that stands for empty hands. */
export const EMPTY_HANDS = "";

export interface PlayContext {
  /** Weapons an agent may hold. */
  agentWeapons: readonly PickCandidate[];
  random?: () => number;
}

/** The id of the weapon in the agent's hands: the override when set, else the chosen weapon. */
export function weaponInHandId(studio: Pick<StudioState, "weaponId" | "weaponOverride">): string | null {
  if (studio.weaponOverride !== null) return studio.weaponOverride === EMPTY_HANDS ? null : studio.weaponOverride;
  return studio.weaponId;
}

/** The held item for an id: the C4 for its own id, else the catalogue item when `accept` takes it. */
export function heldItem(id: string | null, byId: ReadonlyMap<string, CatalogItem>, accept: (item: CatalogItem) => boolean): CatalogItem | null {
  if (id === null) return null;
  if (id === C4_ITEM_ID) return C4_ITEM;
  const item = byId.get(id);
  return item && accept(item) ? item : null;
}

export function playAnimation(studio: StudioState, choice: AnimationChoice | null, fromLibrary: boolean, context: PlayContext): StudioState {
  const next: StudioState = { ...studio };
  if (choice) next.animation = choice;
  else next.weaponOverride = null;
  if (choice && fromLibrary) {
    const pick = pickWeapon(choice.equipment, context.agentWeapons, [studio.weaponId, studio.weaponOverride], context.random);
    if (pick.kind === "empty") next.weaponOverride = EMPTY_HANDS;
    else if (pick.kind === "c4") next.weaponOverride = C4_ITEM_ID;
    else if (pick.kind === "weapon") next.weaponOverride = pick.id;
  }
  const serial = (studio.playback?.serial ?? 0) + 1;
  next.playback = { clip: choice?.clip ?? null, source: choice?.source ?? "preset", loop: choice?.loop ?? true, serial };
  return next;
}

export function setAnimationLoop(studio: StudioState, loop: boolean, weapon: CatalogItem | null): StudioState {
  const animation = { ...(studio.animation ?? defaultAnimation(weapon)), loop };
  const playback: PlaybackRequest | null = studio.playback && studio.playback.clip !== null ? { ...studio.playback, loop } : studio.playback;
  return { ...studio, animation, playback };
}

/** An agent shown without a playback request starts the default clip of its weapon. */
export function withDefaultAnimation(studio: StudioState, weapon: CatalogItem | null): StudioState {
  const animation = defaultAnimation(weapon);
  return { ...studio, animation, playback: { clip: animation.clip, source: animation.source, loop: animation.loop, serial: 1 } };
}
