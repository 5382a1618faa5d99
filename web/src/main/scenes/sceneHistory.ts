// Undo for the scene editor: earlier documents, and the document a running gesture started from,
// so that a whole drag or field edit comes back in one step.
import type { SceneDocument } from "../../model/scenes/sceneDocument";

export const UNDO_LIMIT = 80;

export interface SceneHistory {
  past: readonly SceneDocument[];
  gesture: SceneDocument | null;
}

export const emptyHistory = (): SceneHistory => ({ past: [], gesture: null });

const pushed = (past: readonly SceneDocument[], document: SceneDocument) => [...past, document].slice(-UNDO_LIMIT);

/** The history after `next` replaced `current`; null when nothing changed. */
export function recordEdit(history: SceneHistory, current: SceneDocument, next: SceneDocument): SceneHistory | null {
  // During a gesture only its end compares, so a drag's pointer moves stay cheap.
  if (history.gesture) return history;
  if (JSON.stringify(next) === JSON.stringify(current)) return null;
  return { ...history, past: pushed(history.past, current) };
}

export const beginGesture = (history: SceneHistory, current: SceneDocument): SceneHistory =>
  history.gesture ? history : { ...history, gesture: current };

export function endGesture(history: SceneHistory, current: SceneDocument): SceneHistory {
  const start = history.gesture;
  if (!start) return history;
  const changed = JSON.stringify(start) !== JSON.stringify(current);
  return { past: changed ? pushed(history.past, start) : history.past, gesture: null };
}

/** The document to go back to and the history without it; null during a gesture or with nothing to undo. */
export function undoEdit(history: SceneHistory): { history: SceneHistory; document: SceneDocument } | null {
  if (history.gesture || history.past.length === 0) return null;
  return { history: { ...history, past: history.past.slice(0, -1) }, document: history.past[history.past.length - 1] };
}
