// Clip entries the player plays, and the clips of non-agent items made to walk in place.
import { AnimationClip } from "three";

export interface ClipEntry {
  id: string;
  clip: AnimationClip;
  /** "library" for clips of the agent animation library; preset clips have none. */
  source?: "library";
}

/** Clip ids that loop unless the request says otherwise; all others play once and hold. */
export const LOOPING_CLIPS: ReadonlySet<string> = new Set(["idle", "walk", "run", "crouch", "sleep"]);

const ROOT_MOTION_TRACK = "root_motion.position";

/**
 * "walk" and "run" as a copy whose root motion keeps the first key's X and Z on every key, so the
 * figure walks on its spot and keeps its vertical motion; other clips unchanged.
 */
export function lockRootMotion(id: string, clip: AnimationClip): AnimationClip {
  if (id !== "walk" && id !== "run") return clip;
  const at = clip.tracks.findIndex((track) => track.name === ROOT_MOTION_TRACK);
  if (at < 0 || clip.tracks[at].times.length < 2) return clip;
  const copy = clip.clone();
  const track = copy.tracks[at];
  const values = track.values;
  for (let i = 3; i + 2 < values.length; i += 3) {
    values[i] = values[0];
    values[i + 2] = values[2];
  }
  return copy;
}

/** A clip with no track of more than one key, or no length, is a pose. */
export function isPoseClip(clip: AnimationClip): boolean {
  return clip.duration <= 0 || !clip.tracks.some((track) => track.times.length > 1);
}
