// Timeline rules: the time inside a clip's source, the blend between neighbours, and how far a
// clip may be moved, trimmed or split without breaking the scene's ordering rules.
import { actorClips, animationKey, MAX_DURATION, MIN_CLIP_LENGTH, TIME_ALLOWANCE, type SceneActor, type SceneClip } from "./sceneDocument";

/** The gap kept between neighbouring clips' starts and ends while editing. */
export const CLIP_GAP = 0.001;

export const clipEnd = (clip: Pick<SceneClip, "start" | "length">) => clip.start + clip.length;

export function clipOverlap(previous: SceneClip | undefined, clip: SceneClip): number {
  return previous ? Math.max(0, clipEnd(previous) - clip.start) : 0;
}

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

/** The time inside the source animation of duration `D` at scene time `t`. */
export function clipLocalTime(clip: SceneClip, t: number, D: number): number {
  if (!(D > 0)) return 0;
  const trim = Math.min(Math.max(0, clip.trim), Math.max(0, D - 0.00001));
  const elapsed = Math.min(Math.max(t - clip.start, 0), clip.length) * clip.speed;
  if (!clip.loop) return Math.min(trim + elapsed, D);
  const loopStart = Math.min(trim, clip.loopFrom ?? trim);
  return loopStart + ((trim - loopStart + elapsed) % (D - loopStart));
}

export interface ClipContribution {
  clipId: string;
  key: string;
  time: number;
  weight: number;
}

const sourceDuration = (durations: ReadonlyMap<string, number>, clip: SceneClip) => durations.get(animationKey(clip.animation)) ?? 0;

/** The clips that pose the actor at scene time `t`, with their weights. */
export function clipWeightsAt(actor: SceneActor, t: number, durations: ReadonlyMap<string, number>): ClipContribution[] {
  const clips = actorClips(actor);
  if (clips.length === 0) return [];
  let index = 0;
  clips.forEach((clip, at) => {
    if (clip.start <= t) index = at;
  });
  const current = clips[index];
  const previous = clips[index - 1];
  const next = clips[index + 1];
  const contribution = (clip: SceneClip, time: number, weight: number): ClipContribution => ({
    clipId: clip.id, key: animationKey(clip.animation), time, weight,
  });
  const currentTime = clipLocalTime(current, t, sourceDuration(durations, current));
  const overlap = clipOverlap(previous, current);
  const transition = overlap > 0 ? overlap : Math.min(current.blend, current.length, next ? next.start - current.start : Infinity);
  if (previous && transition > 0 && t < current.start + transition) {
    const h = clamp((t - current.start) / transition, 0, 1);
    const w = h * h * (3 - 2 * h);
    const previousDuration = sourceDuration(durations, previous);
    // Without an overlap the previous clip holds its last pose while the next fades in.
    const previousTime = clipLocalTime(previous, overlap > 0 ? t : clipEnd(previous), previousDuration);
    return [contribution(previous, previousTime, 1 - w), contribution(current, currentTime, w)];
  }
  return [contribution(current, currentTime, 1)];
}

export interface Bounds {
  min: number;
  max: number;
}

/** The range of `start` within which a clip may be moved whole. */
export function clipMoveBounds(actor: SceneActor, clipId: string, duration: number): Bounds {
  const clips = actorClips(actor);
  const index = clips.findIndex((clip) => clip.id === clipId);
  if (index < 0) throw new Error("Unknown animation clip.");
  const clip = clips[index];
  const [previous, beforePrevious, next, afterNext] = [clips[index - 1], clips[index - 2], clips[index + 1], clips[index + 2]];
  const min = Math.max(
    0,
    previous ? Math.max(previous.start + CLIP_GAP, clipEnd(previous) - clip.length + CLIP_GAP) : -Infinity,
    beforePrevious ? clipEnd(beforePrevious) : -Infinity,
  );
  const max = Math.min(
    duration - clip.length,
    next ? Math.min(next.start - CLIP_GAP, clipEnd(next) - clip.length - CLIP_GAP) : Infinity,
    afterNext ? afterNext.start - clip.length : Infinity,
  );
  return { min, max };
}

/** Where the start and the end edge of clip `index` may be dragged; `D` is its source duration when known. */
export function clipTrimBounds(clips: readonly SceneClip[], index: number, duration: number, D?: number): { start: Bounds; end: Bounds } {
  const clip = clips[index];
  const [previous, beforePrevious, next, afterNext] = [clips[index - 1], clips[index - 2], clips[index + 1], clips[index + 2]];
  const end = clipEnd(clip);
  const start: Bounds = {
    min: Math.max(
      0,
      clip.start - clip.trim / clip.speed,
      previous ? previous.start + CLIP_GAP : -Infinity,
      beforePrevious ? clipEnd(beforePrevious) : -Infinity,
    ),
    max: Math.min(end - MIN_CLIP_LENGTH, next ? next.start - CLIP_GAP : duration),
  };
  const sourceEnd = !clip.loop && D !== undefined && D > 0 ? clip.start + (D - clip.trim) / clip.speed : Infinity;
  const endBounds: Bounds = {
    min: Math.max(clip.start + MIN_CLIP_LENGTH, previous ? clipEnd(previous) + CLIP_GAP : -Infinity),
    max: Math.max(
      end,
      Math.min(duration, next ? clipEnd(next) - CLIP_GAP : Infinity, afterNext ? afterNext.start : Infinity, sourceEnd),
    ),
  };
  return { start, end: endBounds };
}

/** The clip cut in two at scene time `t`, or null when either part would be shorter than 0.1 s. */
export function splitClip(clip: SceneClip, t: number, newId: string, D: number): [SceneClip, SceneClip] | null {
  const s = t - clip.start;
  const r = clip.length - s;
  if (s < MIN_CLIP_LENGTH || r < MIN_CLIP_LENGTH || !(D > 0)) return null;
  const first: SceneClip = { ...clip, length: s, blend: Math.min(clip.blend, s) };
  const { loopFrom: _loopFrom, ...rest } = clip;
  const second: SceneClip = { ...rest, id: newId, start: t, length: r, trim: Math.min(MAX_DURATION, clipLocalTime(clip, t, D)), blend: 0 };
  if (clip.loop) second.loopFrom = clip.loopFrom ?? clip.trim;
  return [first, second];
}

/** Where a looping clip first returns, and its period, in per cent of the clip's length. */
export function clipLoopMarks(clip: SceneClip, D: number): { first: number; period: number } | null {
  if (!clip.loop || !(D > clip.trim)) return null;
  const first = (D - clip.trim) / clip.speed;
  const period = (D - (clip.loopFrom ?? clip.trim)) / clip.speed;
  if (first >= clip.length - TIME_ALLOWANCE) return null;
  return { first: (first / clip.length) * 100, period: (period / clip.length) * 100 };
}
