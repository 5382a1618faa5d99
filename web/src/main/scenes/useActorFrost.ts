// The frost brush on the selected actor: choosing a brush stops playback, another selection or
// Escape drops it, and each stroke is an ordinary edit of the painted surface in the actor's own
// loadout copy.
import { useCallback, useEffect, useState } from "react";
import type { FrostStrokeHandler } from "../../viewer/frost/frostBrushBinding";
import { frostOf, setFrostOf, strokeFrost } from "../../model/frost/frostRecord";
import type { FrostBrush } from "../studio/FrostPanel";
import { actorSurfaceRecord, withSurfaceRecord } from "./actorCosmetics";
import { patchActor } from "./sceneEdits";
import type { SceneEditing } from "./useSceneHistory";

export interface ActorFrost {
  open: boolean;
  setOpen: (open: boolean) => void;
  brush: FrostBrush | null;
  setBrush: (brush: FrostBrush | null) => void;
  onStroke: FrostStrokeHandler;
}

export function useActorFrost(active: boolean, actorId: string | null, editing: SceneEditing, stopPlayback: () => void): ActorFrost {
  const [open, setOpen] = useState(false);
  const [brush, setBrushState] = useState<FrostBrush | null>(null);
  const setBrush = useCallback(
    (next: FrostBrush | null) => {
      if (next) stopPlayback();
      setBrushState(next);
    },
    [stopPlayback],
  );
  // The brush paints the selected actor only.
  useEffect(() => setBrushState(null), [actorId]);

  const onStroke: FrostStrokeHandler = (target, stroke) => {
    const document = editing.current();
    const actor = document.actors.find((entry) => entry.id === actorId);
    if (!actor || target.surface === "item") return;
    const record = actorSurfaceRecord(actor.loadout, target.surface);
    const painted = setFrostOf(record, target, strokeFrost(frostOf(record, target.slot), stroke));
    editing.apply(patchActor(document, actor.id, { loadout: withSurfaceRecord(actor.loadout, target.surface, painted) }));
  };
  useEffect(() => {
    if (!active || !brush) return;
    const escape = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || globalThis.document?.querySelector("dialog[open]")) return;
      event.preventDefault();
      event.stopPropagation();
      setBrushState(null);
    };
    globalThis.addEventListener("keydown", escape, { capture: true });
    return () => globalThis.removeEventListener("keydown", escape, { capture: true });
  }, [active, brush]);

  return { open, setOpen, brush, setBrush, onStroke };
}
