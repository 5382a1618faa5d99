// The editor's keyboard shortcuts while the page is shown and nothing else has the keys: Ctrl+Z
// undoes, W/R/S choose the gizmo mode, C splits, Delete removes the clip, Space plays and pauses.
import { useEffect, useRef } from "react";
import type { TransformMode } from "./useTransformTools";

export interface SceneShortcuts {
  undo: () => void;
  split: () => void;
  removeClip: () => void;
  setMode: (mode: TransformMode) => void;
  /** Absent while the scene cannot play. */
  togglePlay: (() => void) | null;
  /** One of the editor's dialogs is open. */
  dialogOpen: boolean;
}

function typingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement) return target.type !== "range" && target.type !== "checkbox";
  return target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement || target.isContentEditable || target.getAttribute("role") === "combobox";
}

export function useSceneShortcuts(active: boolean, shortcuts: SceneShortcuts): void {
  const latest = useRef(shortcuts);
  latest.current = shortcuts;
  useEffect(() => {
    if (!active) return;
    const pressed = (event: KeyboardEvent) => {
      const now = latest.current;
      if (event.repeat || event.altKey || event.isComposing || now.dialogOpen || typingTarget(event.target)) return;
      if (globalThis.document?.querySelector("dialog[open]")) return;
      const key = event.key.toLowerCase();
      if ((event.ctrlKey || event.metaKey) && !event.shiftKey && key === "z") {
        event.preventDefault();
        now.undo();
        return;
      }
      if (event.ctrlKey || event.metaKey) return;
      if (key === "w") now.setMode("translate");
      else if (key === "r") now.setMode("rotate");
      else if (key === "s") now.setMode("scale");
      else if (key === "c") now.split();
      else if (key === "delete") now.removeClip();
      else if (key === " " && now.togglePlay) {
        event.preventDefault();
        now.togglePlay();
      }
    };
    globalThis.addEventListener("keydown", pressed);
    return () => globalThis.removeEventListener("keydown", pressed);
  }, [active]);
}
