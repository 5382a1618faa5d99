// The studio's own state and how the mode changes move it: first or third person, the inspect
// counter, the pickers, the open section and the camera reset.
import type { FrostSurface } from "../../model/frost/frostRecord";
import type { StudioSection } from "./sections";

export type StudioPicker = "items" | "gloves" | "weapon" | "agent-weapon";

export interface StudioState {
  section: StudioSection | null;
  firstPerson: boolean;
  /** The item's first-person rig showed nothing from its eye point: it is shown in third person. */
  firstPersonUnseen: boolean;
  /** Each increment plays the inspect clip of the first-person view. */
  inspect: number;
  /** First-person animation request; cleared when the mode changes. */
  animation: { action: string; serial: number } | null;
  picker: StudioPicker | null;
  /** Set when an agent without a usable weapon asked for first person. */
  pendingFirstPerson: boolean;
  glovesOnly: boolean;
  stickerWear: number;
  resetRevision: number;
}

export type StudioAction =
  | { type: "inspect" }
  | { type: "toggle-view"; agentNeedsWeapon: boolean }
  | { type: "open-section"; section: StudioSection | null }
  | { type: "open-picker"; picker: StudioPicker }
  | { type: "close-picker" }
  | { type: "choose-gloves"; agent: boolean }
  | { type: "choose-agent-weapon"; canFirstPerson: boolean }
  | { type: "no-weapon" }
  | { type: "toggle-gloves-only" }
  | { type: "sticker-wear"; wear: number }
  | { type: "item-changed"; glove: boolean }
  | { type: "item-opened"; glove: boolean; section: StudioSection | null }
  | { type: "reset-camera" }
  | { type: "first-person-animation"; action: "draw" | "reload" }
  | { type: "first-person-unseen" }
  | { type: "frost-brush"; surface: FrostSurface; canFirstPerson: boolean };

export function initialStudioState(section: StudioSection | null, glove: boolean): StudioState {
  return {
    section,
    firstPerson: glove,
    firstPersonUnseen: false,
    inspect: glove ? 1 : 0,
    animation: null,
    picker: null,
    pendingFirstPerson: false,
    glovesOnly: false,
    stickerWear: 0,
    resetRevision: 0,
  };
}

export function studioReducer(state: StudioState, action: StudioAction): StudioState {
  switch (action.type) {
    case "inspect":
      return { ...state, firstPerson: true, inspect: state.inspect + 1 };
    case "toggle-view": {
      const reset = { ...state, inspect: 0, animation: null };
      if (action.agentNeedsWeapon) return { ...reset, pendingFirstPerson: true, section: "loadout", picker: "agent-weapon" };
      return { ...reset, firstPerson: !state.firstPerson };
    }
    case "open-section":
      // The animation browser belongs to the third-person view.
      return { ...state, section: action.section, firstPerson: action.section === "animations" ? false : state.firstPerson };
    case "open-picker":
      return { ...state, picker: action.picker };
    case "close-picker":
      return { ...state, picker: null, pendingFirstPerson: false };
    case "choose-gloves":
      return {
        ...state,
        picker: null,
        firstPerson: action.agent ? state.firstPerson : true,
        inspect: 0,
        section: action.agent ? "loadout" : "gloves",
      };
    case "choose-agent-weapon":
      return {
        ...state,
        picker: null,
        glovesOnly: false,
        pendingFirstPerson: false,
        firstPerson: state.pendingFirstPerson && action.canFirstPerson ? true : state.firstPerson,
      };
    case "no-weapon":
      return { ...state, picker: null, firstPerson: false };
    case "toggle-gloves-only":
      return { ...state, glovesOnly: !state.glovesOnly };
    case "sticker-wear":
      return { ...state, stickerWear: Math.min(1, Math.max(0, action.wear)) };
    case "item-changed":
      return {
        ...state,
        glovesOnly: false,
        stickerWear: 0,
        firstPerson: action.glove ? true : state.firstPerson,
        firstPersonUnseen: false,
        inspect: action.glove ? state.inspect + 1 : 0,
        animation: action.glove ? state.animation : null,
      };
    case "item-opened":
      // Opened from another page: the studio starts as on a first visit, only the camera's reset
      // count goes on (the kept views follow its changes).
      return { ...initialStudioState(action.section, action.glove), resetRevision: state.resetRevision };
    case "reset-camera":
      return { ...state, resetRevision: state.resetRevision + 1 };
    case "first-person-unseen":
      return { ...state, firstPerson: false, firstPersonUnseen: true, inspect: 0, animation: null };
    case "first-person-animation":
      return { ...state, animation: { action: action.action, serial: (state.animation?.serial ?? 0) + 1 } };
    case "frost-brush":
      // Agents and pets are painted in the third-person view; gloves are painted held in hand.
      if (action.surface === "agent" || action.surface === "pet") return { ...state, firstPerson: false };
      return action.surface === "gloves" && action.canFirstPerson ? { ...state, firstPerson: true } : state;
  }
}

/** Choosing an agent weapon after asking for first person, with a weapon that cannot be held. */
export function firstPersonRefused(state: StudioState, canFirstPerson: boolean): boolean {
  return state.pendingFirstPerson && !canFirstPerson;
}
