// The eye gaze baked into a clip for export: the clip played once on a mixer of its own, sampled
// at 60 frames per second, each pivot's rotation recorded as an extra track.
import { AnimationClip, AnimationMixer, LoopOnce, QuaternionKeyframeTrack, type Object3D, type Quaternion } from "three";
import { EyeGaze } from "./gaze";

const FPS = 60;
const YIELD_EVERY = 120;

const nextTask = () => new Promise<void>((done) => setTimeout(done, 0));

export async function bakeEyeMotion(model: Object3D, clip: AnimationClip, signal?: AbortSignal): Promise<AnimationClip> {
  const gaze = EyeGaze(model);
  if (gaze.pivots.length === 0) return clip;
  const saved: Quaternion[] = gaze.pivots.map((pivot) => pivot.quaternion.clone());
  const mixer = new AnimationMixer(model);
  const action = mixer.clipAction(clip);
  action.setLoop(LoopOnce, 1);
  action.clampWhenFinished = true;
  action.play();
  const times: number[] = [];
  const values: number[][] = gaze.pivots.map(() => []);
  try {
    const frames = Math.max(1, Math.ceil(clip.duration * FPS) + 1);
    for (let k = 0; k < frames; k++) {
      if (signal?.aborted) throw new DOMException("Aborted", "AbortError");
      const time = Math.min(k / FPS, clip.duration);
      mixer.setTime(time);
      gaze.sample(time, clip);
      times.push(time);
      gaze.pivots.forEach((pivot, i) => values[i].push(pivot.quaternion.x, pivot.quaternion.y, pivot.quaternion.z, pivot.quaternion.w));
      if ((k + 1) % YIELD_EVERY === 0) await nextTask();
    }
  } finally {
    mixer.stopAllAction();
    mixer.uncacheRoot(model);
    gaze.pivots.forEach((pivot, i) => pivot.quaternion.copy(saved[i]));
  }
  const tracks = gaze.pivots.map((pivot, i) => new QuaternionKeyframeTrack(`${pivot.uuid}.quaternion`, times, values[i]));
  return new AnimationClip(clip.name, clip.duration, [...clip.tracks, ...tracks], clip.blendMode);
}
