// Which timeline clips pose an actor at a scene time, and where inside their source animations.
import type { AnimationChoice, SceneActor, SceneClip } from "../../main/export/exportTypes";
import { actorClips } from "../../main/export/exportTypes";

export interface ClipContribution {
  id: string;
  key: string;
  time: number;
  weight: number;
}

export const animationKey = (animation: Pick<AnimationChoice, "source" | "clip">) => `${animation.source}:${animation.clip}`;

const clipEnd = (clip: SceneClip) => clip.start + clip.length;

/** The time inside the source animation of duration D at scene time t. */
export function clipLocalTime(clip: SceneClip, t: number, duration: number): number {
  if (!(duration > 0)) return 0;
  const trim = Math.min(Math.max(0, clip.trim), Math.max(0, duration - 0.00001));
  const elapsed = Math.min(Math.max(t - clip.start, 0), clip.length) * clip.speed;
  if (!clip.loop) return Math.min(trim + elapsed, duration);
  const loopStart = Math.min(trim, clip.loopFrom ?? trim);
  const span = duration - loopStart;
  return loopStart + ((((trim - loopStart + elapsed) % span) + span) % span);
}

export function clipWeightsAt(actor: SceneActor, t: number, durations: ReadonlyMap<string, number>): ClipContribution[] {
  const clips = [...actorClips(actor)];
  if (clips.length === 0) return [];
  let index = 0;
  for (const [at, clip] of clips.entries()) if (clip.start <= t) index = at;
  const current = clips[index];
  const previous = index > 0 ? clips[index - 1] : null;
  const next = clips[index + 1];
  const durationOf = (clip: SceneClip) => durations.get(animationKey(clip.animation)) ?? 0;
  const contribution = (clip: SceneClip, time: number, weight: number): ClipContribution => ({
    id: clip.id, key: animationKey(clip.animation), time: clipLocalTime(clip, time, durationOf(clip)), weight,
  });
  const overlap = previous ? Math.max(0, clipEnd(previous) - current.start) : 0;
  const blend = Math.min(current.blend, current.length, next ? next.start - current.start : Infinity);
  const d = overlap > 0 ? overlap : blend;
  if (previous && d > 0 && t < current.start + d) {
    const h = Math.min(1, Math.max(0, (t - current.start) / d));
    const w = h * h * (3 - 2 * h);
    const previousTime = overlap > 0 ? t : clipEnd(previous);
    return [contribution(previous, previousTime, 1 - w), contribution(current, t, w)];
  }
  return [contribution(current, t, 1)];
}
