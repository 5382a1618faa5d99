// The studio's keys: Escape and the placement keys while placing or brushing, then the studio's
// own (inspect, camera reset, closing the expanded view, a chooser, a picker or the editor).
import { useEffect, useRef, type Dispatch, type RefObject, type SetStateAction } from "react";
import type { PlacementState } from "./accessoryFlows";
import { placementKeyAction, studioKeyAction } from "./studioKeys";
import type { StudioAction, StudioPicker } from "./studioState";
import type { EditorMode } from "./WeaponEditor";

export interface KeyState {
  /** The studio is on screen; put away, it takes no keys. */
  active: boolean;
  picker: StudioPicker | null;
  expanded: boolean;
  possible: boolean;
  placing: boolean;
  chooser: boolean;
  applyPlacement: () => void;
  brushActive: boolean;
  editor: EditorMode | undefined;
}

export interface KeyActions {
  screen: RefObject<HTMLElement | null>;
  dispatch: Dispatch<StudioAction>;
  setPlacement: Dispatch<SetStateAction<PlacementState | null>>;
  clearBrush: () => void;
  closeChooser: () => void;
  resetCamera: () => void;
  setExpanded: (expanded: boolean) => void;
}

export function useStudioKeys(state: KeyState, { screen, dispatch, setPlacement, clearBrush, closeChooser, resetCamera, setExpanded }: KeyActions): void {
  const keyState = useRef(state);
  keyState.current = state;
  // The brush and chooser setters change with every render; the handler reads the latest.
  const latest = useRef({ clearBrush, closeChooser });
  latest.current = { clearBrush, closeChooser };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const now = keyState.current;
      if (!now.active) return;
      // Another dialog over this screen (the weapon editor over its agent) takes the keys.
      const blocked = [...document.querySelectorAll("dialog[open]")].some((dialog) => !dialog.contains(screen.current));
      if (now.brushActive && event.key === "Escape" && !blocked) {
        latest.current.clearBrush();
        event.preventDefault();
        return;
      }
      if (now.placing) {
        const step = placementKeyAction(event, blocked, document.activeElement);
        if (step === "cancel") setPlacement(null);
        else if (step === "apply") now.applyPlacement();
        else if (step === "move" || step === "rotate") setPlacement((current) => current && { ...current, interaction: step });
        if (step) {
          event.preventDefault();
          return;
        }
      }
      const action = studioKeyAction(event, { blocked, inEditor: now.editor !== undefined, firstPersonPossible: now.possible });
      if (action === "inspect") dispatch({ type: "inspect" });
      else if (action === "reset-camera") resetCamera();
      else if (action === "escape" && now.expanded) setExpanded(false);
      else if (action === "escape" && now.chooser) latest.current.closeChooser();
      else if (action === "escape" && now.picker) dispatch({ type: "close-picker" });
      else if (action === "escape" && now.editor) now.editor.cancel();
      else return;
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [resetCamera, setExpanded, screen, dispatch, setPlacement]);
}
