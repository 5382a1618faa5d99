// The sections of the floating panel: which ones an item offers, its default, and what shows.
import { STUDIO_PANELS, type StudioPanel } from "../../shared";
import type { StudioItemKind } from "../../model/catalog/itemKind";

export type StudioSection = StudioPanel;

export interface SectionInput {
  kind: StudioItemKind;
  /** The first-person view is shown. */
  firstPerson: boolean;
  /** Gloves are chosen (for agents: the loadout's gloves). */
  hasGloves: boolean;
  /** The agent's weapon has a seed and a wear to set. */
  agentWeaponAdjustable: boolean;
  /** The accessory surface in use has an accessory record. */
  surfaceHasRecord: boolean;
}

export function availableSections(input: SectionInput): StudioSection[] {
  const { kind } = input;
  const agent = kind.kind === "agent";
  const offered: Record<StudioSection, boolean> = {
    finish: kind.kind === "weapon" || kind.kind === "glove",
    overview: true,
    gloves: (input.firstPerson && kind.kind !== "glove") || (agent && input.hasGloves),
    "agent-weapon-finish": agent && input.agentWeaponAdjustable,
    animations: (agent || kind.kind === "pet") && !input.firstPerson,
    loadout: agent,
    accessories: input.surfaceHasRecord,
    sticker: kind.kind === "sticker",
    frost: true,
  };
  return STUDIO_PANELS.filter((section) => offered[section]);
}

export function defaultSection(kind: StudioItemKind): StudioSection {
  switch (kind.kind) {
    case "agent":
      return "loadout";
    case "pet":
      return "animations";
    case "weapon":
    case "glove":
      return "finish";
    case "sticker":
      return "sticker";
    default:
      return "overview";
  }
}

/**
 * The section the panel shows for the chosen one: none keeps the panel closed, a section the
 * item does not offer shows the default, and a default the screen cannot show yet the overview.
 */
export function shownSection(chosen: StudioSection | null, offered: readonly StudioSection[], fallback: StudioSection): StudioSection | null {
  if (chosen === null) return null;
  if (offered.includes(chosen)) return chosen;
  return offered.includes(fallback) ? fallback : "overview";
}

/** The section a screen opens on: the weapon editor on its accessories, a playing agent on its animations. */
export function startSection(stored: StudioSection | null, options: { inEditor: boolean; agentPlaying: boolean }): StudioSection | null {
  if (options.inEditor) return "accessories";
  if (options.agentPlaying) return "animations";
  return stored;
}
