// What an agent plays: the chosen animation and the playback request built from it.
import { readEquipment, type Equipment } from "./libraryClip";

export type AnimationSource = "library" | "preset";

export interface AnimationChoice {
  source: AnimationSource;
  /** Library clip id, or the preset clip name. */
  clip: string;
  label: string;
  loop: boolean;
  equipment?: Equipment;
}

/** The request the player follows; a new serial starts the clip again. */
export interface PlaybackRequest {
  clip: string | null;
  source: AnimationSource;
  loop: boolean;
  serial: number;
}

export const DEFAULT_ANIMATION: Readonly<AnimationChoice> = Object.freeze({ source: "preset", clip: "idle", label: "Idle", loop: true });

/** A stored choice, or null when it is not one; an unknown equipment form is dropped. */
export function readAnimationChoice(value: unknown): AnimationChoice | null {
  if (!value || typeof value !== "object") return null;
  const raw = value as Record<string, unknown>;
  if ((raw.source !== "library" && raw.source !== "preset") || typeof raw.clip !== "string" || typeof raw.label !== "string" || typeof raw.loop !== "boolean") {
    return null;
  }
  const choice: AnimationChoice = { source: raw.source, clip: raw.clip, label: raw.label, loop: raw.loop };
  const equipment = readEquipment(raw.equipment);
  if (equipment) choice.equipment = equipment;
  return choice;
}
