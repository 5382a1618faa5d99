// The saved agent outfit and the rules a stored element must pass to be listed.
import { isFiniteNumber, isPlainObject } from "../../shared/storage";
import type { AccessoryRecord } from "../accessories/record";
import type { Finish } from "../catalog/wear";
import type { AnimationChoice } from "../animations/animationChoice";
import type { Equipment as AnimationEquipment } from "../animations/libraryClip";
import { isLoadoutColor } from "./loadoutColor";

export const LOADOUTS_KEY = "velmora.agent-loadouts.v1";
// The animation choice and the C4 are the animation module's; loadouts store them as they are.
export { DEFAULT_ANIMATION, type AnimationChoice } from "../animations/animationChoice";
export { C4_ITEM_ID } from "../animations/idleClips";
export type { Equipment as AnimationEquipment } from "../animations/libraryClip";

export interface LoadoutItem {
  itemId: string;
  name: string;
  finish: Finish;
  cosmetics?: AccessoryRecord;
}

export interface AgentLoadout {
  id: string;
  name: string;
  color?: string;
  agentId: string;
  agentName: string;
  weapon: LoadoutItem | null;
  gloves: LoadoutItem | null;
  animation: AnimationChoice;
  shoulderPet?: string;
  agentCosmetics?: AccessoryRecord;
  petCosmetics?: AccessoryRecord;
}

/** A loadout before the store gives it an id and a name. */
export type UnsavedLoadout = Omit<AgentLoadout, "id" | "name">;

const FAMILIES = ["knife", "pistol", "rifle"];

export function isAnimationEquipment(value: unknown): value is AnimationEquipment {
  if (!isPlainObject(value)) return false;
  switch (value.kind) {
    case "bomb":
    case "empty":
      return true;
    case "family":
      return typeof value.family === "string" && FAMILIES.includes(value.family);
    case "specific":
      return (
        Array.isArray(value.definitions) &&
        value.definitions.length <= 64 &&
        value.definitions.every((entry) => Number.isInteger(entry) && entry >= 0 && entry <= 100_000)
      );
    default:
      return false;
  }
}

export function isLoadoutItem(value: unknown): value is LoadoutItem {
  return (
    isPlainObject(value) &&
    typeof value.itemId === "string" &&
    typeof value.name === "string" &&
    isPlainObject(value.finish) &&
    isFiniteNumber(value.finish.seed) &&
    isFiniteNumber(value.finish.float)
  );
}

export function isAnimationChoice(value: unknown): value is AnimationChoice {
  return (
    isPlainObject(value) &&
    (value.source === "library" || value.source === "preset") &&
    typeof value.clip === "string" &&
    typeof value.label === "string" &&
    typeof value.loop === "boolean"
  );
}

export function isValidLoadout(value: unknown): value is AgentLoadout {
  return (
    isPlainObject(value) &&
    typeof value.id === "string" &&
    typeof value.name === "string" &&
    typeof value.agentId === "string" &&
    typeof value.agentName === "string" &&
    (value.weapon === null || isLoadoutItem(value.weapon)) &&
    (value.gloves === null || isLoadoutItem(value.gloves)) &&
    isAnimationChoice(value.animation)
  );
}

/**
 * A stored element as the store lists it, or null when it fails validity. A colour or an
 * animation equipment of the wrong form is left out instead of travelling on to the views.
 */
export function readLoadout(value: unknown): AgentLoadout | null {
  if (!isValidLoadout(value)) return null;
  const loadout: AgentLoadout = { ...value, animation: { ...value.animation } };
  if (loadout.color !== undefined && !isLoadoutColor(loadout.color)) delete loadout.color;
  if (loadout.animation.equipment !== undefined && !isAnimationEquipment(loadout.animation.equipment)) delete loadout.animation.equipment;
  return loadout;
}
