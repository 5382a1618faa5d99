// The editor's one apply step and its undo history. Panels change the scene only through the
// `SceneEditing` it hands out, so every edit, and every drag or field edit as one gesture, can be undone.
import { useCallback, useMemo, useRef, useState } from "react";
import type { SceneDocument } from "../../model/scenes/sceneDocument";
import { beginGesture, emptyHistory, endGesture, recordEdit, undoEdit, type SceneHistory } from "./sceneHistory";

/** How panels read and change the scene. */
export interface SceneEditing {
  /** The document as the last edit left it, ahead of the next render. */
  current: () => SceneDocument;
  apply: (next: SceneDocument) => void;
  beginGesture: () => void;
  endGesture: () => void;
}

export interface SceneHistoryControl {
  editing: SceneEditing;
  canUndo: boolean;
  /** Restores the previous document and answers it; null when there is nothing to undo. */
  undo: () => SceneDocument | null;
  /** Forgets the history (another scene was opened). */
  reset: () => void;
}

export function useSceneHistory(scene: SceneDocument, onChange: (document: SceneDocument) => void): SceneHistoryControl {
  const current = useRef(scene);
  current.current = scene;
  const [history, setHistory] = useState<SceneHistory>(emptyHistory);
  const historyRef = useRef(history);
  historyRef.current = history;

  const keep = useCallback((next: SceneHistory) => {
    historyRef.current = next;
    setHistory(next);
  }, []);
  const apply = useCallback(
    (next: SceneDocument) => {
      const recorded = recordEdit(historyRef.current, current.current, next);
      if (!recorded) return;
      keep(recorded);
      current.current = next;
      onChange(next);
    },
    [onChange, keep],
  );
  const editing = useMemo<SceneEditing>(
    () => ({
      current: () => current.current,
      apply,
      beginGesture: () => keep(beginGesture(historyRef.current, current.current)),
      endGesture: () => keep(endGesture(historyRef.current, current.current)),
    }),
    [apply, keep],
  );
  const undo = useCallback(() => {
    const step = undoEdit(historyRef.current);
    if (!step) return null;
    keep(step.history);
    current.current = step.document;
    onChange(step.document);
    return step.document;
  }, [onChange, keep]);
  const reset = useCallback(() => keep(emptyHistory()), [keep]);

  return { editing, canUndo: history.past.length > 0 && history.gesture === null, undo, reset };
}
