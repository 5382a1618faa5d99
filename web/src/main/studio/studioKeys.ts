// The studio's window-level keys: F inspects, R resets the camera, Escape steps back.

export type StudioKeyAction = "inspect" | "reset-camera" | "escape";

/** The part of a key event the studio reads. */
export interface StudioKeyEvent {
  key: string;
  code: string;
  repeat: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  defaultPrevented: boolean;
  target: EventTarget | null;
}

export interface StudioKeyContext {
  /** A dialog or the weapon editor is open over the studio. */
  blocked: boolean;
  inEditor: boolean;
  firstPersonPossible: boolean;
}

interface TargetLike {
  tagName?: string;
  isContentEditable?: boolean;
  getAttribute?: (name: string) => string | null;
}

const TYPING_TAGS = new Set(["INPUT", "TEXTAREA", "SELECT"]);

/** Keys typed into a field, an editable element or a combo box belong to that element. */
export function isTypingTarget(target: EventTarget | null): boolean {
  const element = target as TargetLike | null;
  if (!element || typeof element.tagName !== "string") return false;
  return TYPING_TAGS.has(element.tagName.toUpperCase()) || element.isContentEditable === true || element.getAttribute?.("role") === "combobox";
}

export function studioKeyAction(event: StudioKeyEvent, context: StudioKeyContext): StudioKeyAction | null {
  if (context.blocked || event.repeat || event.ctrlKey || event.metaKey || event.altKey || event.defaultPrevented) return null;
  if (isTypingTarget(event.target)) return null;
  const key = event.key.toLowerCase();
  if (event.code === "KeyF" || key === "f" || key === "а") return context.firstPersonPossible && !context.inEditor ? "inspect" : null;
  if (event.code === "KeyR" || key === "r" || key === "к") return "reset-camera";
  if (event.key === "Escape") return "escape";
  return null;
}

export type PlacementKeyAction = "cancel" | "apply" | "move" | "rotate";

const BUTTON_TAGS = new Set(["BUTTON", "INPUT", "SELECT", "TEXTAREA"]);

/** Keys while an accessory is placed: Escape cancels, Enter applies (not on a control), M and R switch tools. */
export function placementKeyAction(event: StudioKeyEvent, blocked: boolean, focused: EventTarget | null): PlacementKeyAction | null {
  if (blocked || event.repeat || event.ctrlKey || event.metaKey || event.altKey || event.defaultPrevented) return null;
  if (event.key === "Escape") return "cancel";
  if (event.key === "Enter") {
    const tag = (focused as TargetLike | null)?.tagName;
    return typeof tag === "string" && BUTTON_TAGS.has(tag.toUpperCase()) ? null : "apply";
  }
  if (event.code === "KeyM") return "move";
  if (event.code === "KeyR") return "rotate";
  return null;
}
