// The edits the scene editor makes, as plain functions from one document to the next. Every edit
// stays inside the document rules, so the editor never has to repair what it produced.
import type { AgentLoadout } from "../../model/loadouts/loadoutRecord";
import {
  ACTOR_SPACING, MAX_ACTORS, MAX_CLIPS, MAX_DURATION, MIN_CLIP_LENGTH, actorClips, newSceneActor, normalizeActorClips, upgradeScene,
  type SceneActor, type SceneClip, type SceneDocument,
} from "../../model/scenes/sceneDocument";
import { clipEnd, clipLocalTime, clipMoveBounds, clipTrimBounds } from "../../model/scenes/timeline";

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

export function addActor(scene: SceneDocument, loadout: AgentLoadout, newId?: () => string): SceneDocument {
  if (scene.actors.length >= MAX_ACTORS) return scene;
  const actor = { ...newSceneActor(loadout, scene.actors.length, newId), length: scene.duration };
  return upgradeScene({ ...scene, actors: [...scene.actors, actor] });
}

export function duplicateActor(scene: SceneDocument, actorId: string, newId: () => string = () => crypto.randomUUID()): SceneDocument {
  const source = scene.actors.find((actor) => actor.id === actorId);
  if (!source || scene.actors.length >= MAX_ACTORS) return scene;
  const copy: SceneActor = { ...structuredClone(source), id: newId() };
  copy.position = [Math.min(100, source.position[0] + ACTOR_SPACING), source.position[1], source.position[2]];
  return { ...scene, actors: [...scene.actors, copy] };
}

export const removeActor = (scene: SceneDocument, actorId: string): SceneDocument => ({
  ...scene,
  actors: scene.actors.filter((actor) => actor.id !== actorId),
});

export function patchActor(scene: SceneDocument, actorId: string, patch: Partial<SceneActor>): SceneDocument {
  return { ...scene, actors: scene.actors.map((actor) => (actor.id === actorId ? { ...actor, ...patch } : actor)) };
}

/** The actor's track replaced; the scene grows when a clip now ends after it. */
export function setActorClips(scene: SceneDocument, actorId: string, clips: readonly SceneClip[]): SceneDocument {
  const upgraded = upgradeScene(scene);
  const latest = Math.max(0, ...clips.map(clipEnd));
  return {
    ...upgraded,
    duration: Math.min(MAX_DURATION, Math.max(upgraded.duration, latest)),
    actors: upgraded.actors.map((actor) => (actor.id === actorId ? normalizeActorClips(actor, clips) : actor)),
  };
}

/** The latest clip end of any actor; the scene cannot be shorter. */
export function latestClipEnd(scene: SceneDocument): number {
  return Math.max(0, ...scene.actors.flatMap((actor) => actorClips(actor).map(clipEnd)));
}

export function canAddClip(actor: SceneActor): boolean {
  const clips = actorClips(actor);
  const last = clips[clips.length - 1];
  return clips.length < MAX_CLIPS && (!last || clipEnd(last) <= 119.9);
}

export function appendedClip(actor: SceneActor, animation: SceneClip["animation"], id: string): SceneClip {
  const clips = actorClips(actor);
  const last = clips[clips.length - 1];
  const start = last ? clipEnd(last) : 0;
  const length = Math.min(4, MAX_DURATION - start);
  return { id, animation, start, length, trim: 0, speed: 1, loop: true, blend: Math.min(0.25, length) };
}

export type DragPart = "start" | "end" | "body";

/**
 * The track after dragging one part of clip `index` by `dt` seconds from where the drag began.
 * `D` is the clip's source duration when known.
 */
export function dragClip(actor: SceneActor, index: number, part: DragPart, dt: number, duration: number, D?: number): SceneClip[] {
  const clips = actorClips(actor);
  const clip = clips[index];
  let next: SceneClip;
  if (part === "body") {
    const bounds = clipMoveBounds(actor, clip.id, duration);
    next = { ...clip, start: clamp(clip.start + dt, Math.min(clip.start, bounds.min), Math.max(clip.start, bounds.max)) };
  } else if (part === "start") {
    const bounds = clipTrimBounds(clips, index, duration, D).start;
    const end = clipEnd(clip);
    const start = clamp(clip.start + dt, Math.min(clip.start, bounds.min), Math.max(clip.start, bounds.max));
    const known = D !== undefined && D > 0;
    const trim =
      start > clip.start && known ? clipLocalTime(clip, start, D) : clamp(clip.trim + (start - clip.start) * clip.speed, 0, known ? D : MAX_DURATION);
    // Differences of rounded times may fall a hair below the shortest clip.
    const length = Math.max(MIN_CLIP_LENGTH, end - start);
    next = { ...clip, start, length, trim, blend: Math.min(clip.blend, length) };
    if (clip.loop) next.loopFrom = Math.min(trim, clip.loopFrom ?? clip.trim);
  } else {
    const bounds = clipTrimBounds(clips, index, duration, D).end;
    const end = clamp(clipEnd(clip) + dt, Math.min(clipEnd(clip), bounds.min), bounds.max);
    const length = Math.max(MIN_CLIP_LENGTH, end - clip.start);
    next = { ...clip, length, blend: Math.min(clip.blend, length) };
  }
  return clips.map((entry, at) => (at === index ? next : entry));
}
