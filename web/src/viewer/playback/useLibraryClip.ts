// Prepares the requested library clip for the shown agent and loads it. Each preparation carries a
// request id of its own, so leaving a request cancels exactly that preparation in the back end.
import { useEffect, useState } from "react";
import type { Object3D } from "three";
import { cancelAgentClip, prepareAgentClip } from "../../shared/modelCommands";
import type { ClipEntry } from "./clipEntry";
import { heldLibraryClip, holdLibraryClip } from "./heldPlayback";
import { CLIP_LOAD_FAILED, loadLibraryClip } from "./loadLibraryClip";

export type LibraryClipState =
  | { state: "idle" }
  | { state: "loading" }
  | { state: "ready"; animation: ClipEntry }
  | { state: "error"; message: string };

export interface LibraryClipRequest {
  clip: string | null;
  source: string;
  serial: number;
}

interface Stored {
  key: string;
  id: string;
  serial: number;
  result: LibraryClipState;
}

let counter = 0;
export function clipRequestId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  counter += 1;
  return `${Date.now()}-${counter}`;
}

export function clipErrorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error && error.message) return error.message;
  return CLIP_LOAD_FAILED;
}

export function useLibraryClip(key: string | null, model: Object3D | null, request: LibraryClipRequest | null | undefined): LibraryClipState {
  // A kept model comes back with the library clip it had.
  const [stored, setStored] = useState<Stored | null>(() => {
    const held = heldLibraryClip(model);
    return held && held.key === key ? { key, id: held.id, serial: request?.serial ?? 0, result: { state: "ready", animation: held.animation } } : null;
  });
  const id = request && request.source === "library" && request.clip ? request.clip : null;
  const active = id !== null && key !== null && model !== null;
  const serial = request?.serial ?? 0;
  // Only a ready result is reused: a stored failure is prepared again on the next request.
  const reusable = active && stored !== null && stored.key === key && stored.id === id && stored.result.state === "ready";

  useEffect(() => {
    if (!active || reusable || !key || !model || !id) return;
    let done = false;
    let left = false;
    const requestId = clipRequestId();
    prepareAgentClip(key, id, requestId)
      .then((answer) => {
        if (left) return null;
        if (typeof answer.asset !== "string" || typeof answer.clipName !== "string") throw new Error(CLIP_LOAD_FAILED);
        return loadLibraryClip(String(answer.key), answer.asset, answer.clipName, model, id);
      })
      .then(
        (animation) => {
          done = true;
          if (left || !animation) return;
          holdLibraryClip(model, { key, id, animation });
          setStored({ key, id, serial, result: { state: "ready", animation } });
        },
        (error: unknown) => {
          done = true;
          // A result after its request left (its cancel included) is dropped.
          if (!left) setStored({ key, id, serial, result: { state: "error", message: clipErrorText(error) } });
        },
      );
    return () => {
      left = true;
      if (!done) cancelAgentClip(key, requestId).catch(() => {});
    };
    // A new serial of a clip that is not ready prepares it again.
  }, [active, reusable, key, model, id, serial]);

  if (!active) return { state: "idle" };
  if (stored && stored.key === key && stored.id === id && (stored.result.state === "ready" || stored.serial === serial)) return stored.result;
  return { state: "loading" };
}
