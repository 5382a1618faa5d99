// The selected actor and clip, and the edits that act on them: adding a loadout or an animation,
// splitting the clip at the playhead and removing it.
import { useState } from "react";
import type { AgentLoadout, AnimationChoice } from "../../model/loadouts/loadoutRecord";
import { actorClips, animationKey, MAX_CLIPS, type SceneActor, type SceneClip, type SceneDocument } from "../../model/scenes/sceneDocument";
import { addActor, appendedClip, setActorClips } from "./sceneEdits";
import { isValidScene } from "./sceneValidation";
import { CLIP_GAP, clipEnd, splitClip } from "../../model/scenes/timeline";
import type { SceneEditing } from "./useSceneHistory";
import type { ScenePlayback } from "./useScenePlayback";

export interface SceneSelection {
  actor: SceneActor | null;
  clip: SceneClip | null;
  selectActor: (id: string | null) => void;
  selectClip: (id: string | null) => void;
  /** After an undo: the selected actor stays when the restored scene still has it. */
  keepIn: (document: SceneDocument) => void;
  /** Another scene: its first actor. */
  reset: (document: SceneDocument) => void;
  addLoadout: (loadout: AgentLoadout) => void;
  /** Appends the animation as a clip, or puts it in the selected clip's place. */
  setAnimation: (animation: AnimationChoice, replace: boolean) => void;
  canSplit: boolean;
  split: () => void;
  removeClip: () => void;
}

/** Clips shorter than this are not left by a split. */
const SPLIT_MARGIN = 0.1;

export function useSceneSelection(scene: SceneDocument, editing: SceneEditing, playback: ScenePlayback, durations: ReadonlyMap<string, number>): SceneSelection {
  const [actorId, setActorId] = useState<string | null>(scene.actors[0]?.id ?? null);
  const [clipId, setClipId] = useState<string | null>(null);
  const actor = scene.actors.find((entry) => entry.id === actorId) ?? scene.actors[0] ?? null;
  const clips = actor ? actorClips(actor) : [];
  const clip = clips.find((entry) => entry.id === clipId) ?? clips[0] ?? null;

  const splitSource = clip ? durations.get(animationKey(clip.animation)) : undefined;
  const canSplit = (() => {
    if (!actor || !clip || clips.length >= MAX_CLIPS || splitSource === undefined) return false;
    const index = clips.indexOf(clip);
    const t = playback.shownTime;
    const previous = clips[index - 1];
    const next = clips[index + 1];
    if (previous && t < clipEnd(previous) + CLIP_GAP) return false;
    if (next && t > next.start - CLIP_GAP) return false;
    return t - clip.start >= SPLIT_MARGIN && clipEnd(clip) - t >= SPLIT_MARGIN;
  })();

  return {
    actor,
    clip,
    selectActor: setActorId,
    selectClip: setClipId,
    keepIn: (document) => setActorId((id) => (document.actors.some((entry) => entry.id === id) ? id : (document.actors[0]?.id ?? null))),
    reset: (document) => {
      setActorId(document.actors[0]?.id ?? null);
      setClipId(null);
    },
    addLoadout: (loadout) => {
      const next = addActor(editing.current(), loadout);
      editing.apply(next);
      setActorId(next.actors[next.actors.length - 1]?.id ?? null);
      setClipId(null);
    },
    setAnimation: (animation, replace) => {
      const target = actor && editing.current().actors.find((entry) => entry.id === actor.id);
      if (!target) return;
      if (replace && clip) {
        const replaced = actorClips(target).map((entry) => {
          if (entry.id !== clip.id) return entry;
          const { loopFrom: _loopFrom, ...rest } = entry;
          return { ...rest, animation, trim: 0 };
        });
        editing.apply(setActorClips(editing.current(), target.id, replaced));
      } else {
        const added = appendedClip(target, animation, crypto.randomUUID());
        editing.apply(setActorClips(editing.current(), target.id, [...actorClips(target), added]));
        setClipId(added.id);
      }
    },
    canSplit,
    split: () => {
      if (!canSplit || !actor || !clip || splitSource === undefined) return;
      const parts = splitClip(clip, playback.playhead.current, crypto.randomUUID(), splitSource);
      if (!parts) return;
      const next = setActorClips(editing.current(), actor.id, clips.flatMap((entry) => (entry === clip ? parts : [entry])));
      if (!isValidScene(next)) return;
      playback.stop();
      editing.apply(next);
      setClipId(parts[1].id);
    },
    removeClip: () => {
      if (!actor || !clip) return;
      playback.stop();
      const index = clips.indexOf(clip);
      const rest = clips.filter((entry) => entry !== clip);
      editing.apply(setActorClips(editing.current(), actor.id, rest));
      setClipId((rest[index] ?? rest[index - 1])?.id ?? null);
    },
  };
}
