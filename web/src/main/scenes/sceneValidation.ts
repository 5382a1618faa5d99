// The rules of a valid scene, checked in the order of the record tables; the first failure decides.
import { isFiniteNumber, isPlainObject } from "../../shared/storage";
import { isAnimationEquipment, isValidLoadout } from "../../model/loadouts/loadoutRecord";
import {
  MAX_ACTORS, MAX_CLIPS, MAX_DURATION, MIN_CLIP_LENGTH, MIN_DURATION, SCENE_NAME_LIMIT, TIME_ALLOWANCE,
  animationKey, type SceneDocument,
} from "../../model/scenes/sceneDocument";
import { clipEnd } from "../../model/scenes/timeline";

const CONTROL = /[\u0000-\u001f]/;
const CLIP_NAME = /^[a-zA-Z0-9_-]{1,101}$/;

export const isSceneText = (value: unknown, limit: number): value is string =>
  typeof value === "string" && value.trim() !== "" && value.length <= limit && !CONTROL.test(value);

const inRange = (value: unknown, min: number, max: number): value is number => isFiniteNumber(value) && value >= min && value <= max;

const isVector = (value: unknown, min: number, max: number) =>
  Array.isArray(value) && value.length === 3 && value.every((entry) => inRange(entry, min, max));

type Record_ = Record<string, unknown>;

function isTiming(value: Record_): boolean {
  return (
    inRange(value.start, 0, MAX_DURATION) &&
    inRange(value.trim, 0, MAX_DURATION) &&
    inRange(value.length, MIN_CLIP_LENGTH, MAX_DURATION) &&
    inRange(value.speed, 0.1, 4) &&
    typeof value.loop === "boolean"
  );
}

function isClipAnimation(value: unknown): boolean {
  return (
    isPlainObject(value) &&
    (value.source === "preset" || value.source === "library") &&
    typeof value.clip === "string" &&
    CLIP_NAME.test(value.clip) &&
    isSceneText(value.label, 200) &&
    typeof value.loop === "boolean" &&
    (value.equipment === undefined || isAnimationEquipment(value.equipment))
  );
}

function isClip(value: unknown): value is Record_ {
  if (!isPlainObject(value) || !isSceneText(value.id, 120) || !isClipAnimation(value.animation)) return false;
  if (!isTiming(value) || !inRange(value.blend, 0, 2) || value.blend > (value.length as number)) return false;
  return value.loopFrom === undefined || inRange(value.loopFrom, 0, value.trim as number);
}

// Called after the timing check, so start and length are numbers.
const end = (timing: Record_) => clipEnd(timing as { start: number; length: number });

function isActor(value: unknown, version: number, duration: number): boolean {
  if (!isPlainObject(value) || !isSceneText(value.id, 101) || !isValidLoadout(value.loadout)) return false;
  if (!isVector(value.position, -100, 100) || !isVector(value.rotation, -360, 360)) return false;
  if (value.scale !== undefined && !isVector(value.scale, 0.01, 20)) return false;
  if (!isTiming(value)) return false;
  if (version === 1) return value.clips === undefined && end(value) <= duration + TIME_ALLOWANCE;
  const clips = value.clips;
  if (!Array.isArray(clips) || clips.length > MAX_CLIPS || !clips.every(isClip)) return false;
  if (new Set(clips.map((clip) => clip.id)).size !== clips.length) return false;
  if (end(value) > duration + TIME_ALLOWANCE) return false;
  for (let index = 0; index < clips.length; index += 1) {
    const clip = clips[index];
    if (end(clip) > duration + TIME_ALLOWANCE) return false;
    const previous = clips[index - 1];
    if (previous && (!((clip.start as number) > (previous.start as number)) || !(end(clip) > end(previous)))) return false;
    const beforePrevious = clips[index - 2];
    if (beforePrevious && (clip.start as number) < end(beforePrevious) - TIME_ALLOWANCE) return false;
  }
  const first = clips[0];
  if (!first) return true;
  const timingMatches = (["start", "trim", "length", "speed", "loop"] as const).every((field) => value[field] === first[field]);
  return timingMatches && animationKey(value.loadout.animation) === animationKey(first.animation as never);
}

export function isValidScene(value: unknown): value is SceneDocument {
  if (!isPlainObject(value) || (value.version !== 1 && value.version !== 2)) return false;
  if (!isSceneText(value.id, 101) || !isSceneText(value.name, SCENE_NAME_LIMIT)) return false;
  if (!inRange(value.duration, MIN_DURATION, MAX_DURATION)) return false;
  const actors = value.actors;
  if (!Array.isArray(actors) || actors.length > MAX_ACTORS) return false;
  if (new Set(actors.map((actor) => (isPlainObject(actor) ? actor.id : actor))).size !== actors.length) return false;
  return actors.every((actor) => isActor(actor, value.version as number, value.duration as number));
}
