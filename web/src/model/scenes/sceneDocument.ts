// The scene: up to six saved loadouts on one floor, each with a track of clips on a shared timeline.
import type { AgentLoadout, AnimationChoice } from "../loadouts/loadoutRecord";

export const SCENES_KEY = "velmora.scenes.v1";
export const MAX_ACTORS = 6;
export const MAX_CLIPS = 12;
export const MIN_DURATION = 0.1;
export const MAX_DURATION = 120;
export const MIN_CLIP_LENGTH = 0.1;
export const SCENE_NAME_LIMIT = 120;
export const UNTITLED_SCENE = "Untitled scene";
/** The room a clip or actor timing may run past the scene's end, and clips past each other. */
export const TIME_ALLOWANCE = 0.000001;
export const ACTOR_SPACING = 1.15;

export type Vector3 = [number, number, number];

export interface ClipTiming {
  start: number;
  trim: number;
  length: number;
  speed: number;
  loop: boolean;
}

export interface SceneClip extends ClipTiming {
  id: string;
  animation: AnimationChoice;
  blend: number;
  loopFrom?: number;
}

export interface SceneActor extends ClipTiming {
  id: string;
  loadout: AgentLoadout;
  position: Vector3;
  rotation: Vector3;
  scale?: Vector3;
  clips?: SceneClip[];
}

export interface SceneDocument {
  version: 1 | 2;
  id: string;
  name: string;
  duration: number;
  actors: SceneActor[];
}

export const animationKey = (animation: Pick<AnimationChoice, "source" | "clip">) => `${animation.source}:${animation.clip}`;

export function newScene(newId: () => string = () => crypto.randomUUID()): SceneDocument {
  return { version: 1, id: newId(), name: UNTITLED_SCENE, duration: 12, actors: [] };
}

export function newSceneActor(loadout: AgentLoadout, index: number, newId: () => string = () => crypto.randomUUID()): SceneActor {
  return {
    id: newId(),
    loadout: structuredClone(loadout),
    position: [ACTOR_SPACING * index, 0, 0],
    rotation: [0, 0, 0],
    scale: [1, 1, 1],
    start: 0,
    trim: 0,
    length: 12,
    speed: 1,
    loop: loadout.animation.loop,
  };
}

/** The actor's clips; an actor of the first version plays its loadout animation as one clip. */
export function actorClips(actor: SceneActor): SceneClip[] {
  if (actor.clips) return actor.clips;
  const { start, trim, length, speed, loop } = actor;
  return [{ id: `${actor.id}:first`, animation: actor.loadout.animation, start, trim, length, speed, loop, blend: 0 }];
}

/** The actor with `clips` in start order and its own timing and animation taken from the first. */
export function normalizeActorClips(actor: SceneActor, clips: readonly SceneClip[]): SceneActor {
  const sorted = [...clips].sort((a, b) => a.start - b.start);
  const first = sorted[0];
  if (!first) return { ...actor, clips: [], start: 0, trim: 0, length: MIN_CLIP_LENGTH, speed: 1, loop: false };
  const { start, trim, length, speed, loop } = first;
  return { ...actor, clips: sorted, start, trim, length, speed, loop, loadout: { ...actor.loadout, animation: first.animation } };
}

export function upgradeScene(scene: SceneDocument): SceneDocument {
  return { ...scene, version: 2, actors: scene.actors.map((actor) => normalizeActorClips(actor, actorClips(actor))) };
}
