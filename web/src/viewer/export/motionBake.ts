// Live motion written down as keyframes: charm swings and anchors sampled while the clip plays,
// and a shoulder pet that rides an agent.
import {
  AnimationClip, AnimationMixer, LoopOnce, QuaternionKeyframeTrack, VectorKeyframeTrack, type KeyframeTrack, type Object3D,
} from "three";
import { accessorySampleTimes, petClipTime, shoulderSampleTimes } from "./bakeMath";
import { TaskSlices } from "./taskSlices";

/** An assembled accessory group as its simulation exposes it. */
export interface MotionGroup {
  charms: readonly { swing: Object3D }[];
  anchors: readonly Object3D[];
  /** Takes the model's current pose. */
  sync: () => void;
  resetDynamics: () => void;
  /**
   * One update of the simulation as separate steps in their order (one per charm swing among
   * them), so a long bake can give the event loop a turn between them: one swing in contact can
   * take milliseconds.
   */
  updateSteps: (delta: number) => (() => void)[];
}

/** A shoulder pet: its attachment anchor follows the agent; `sample` poses the pet at a time. */
export interface ShoulderPetRig {
  anchor: Object3D;
  clip: AnimationClip | null;
  sample: (time: number) => void;
}

const STEP = 1 / 120;
const ACCESSORY_YIELD = 120;
const SHOULDER_YIELD = 60;
const abortError = () => new DOMException("Aborted", "AbortError");

function playOnce(root: Object3D, clip: AnimationClip): AnimationMixer {
  const mixer = new AnimationMixer(root);
  const action = mixer.clipAction(clip);
  action.setLoop(LoopOnce, 1);
  action.clampWhenFinished = true;
  action.play();
  return mixer;
}

function stopMixer(mixer: AnimationMixer, root: Object3D, clip: AnimationClip): void {
  mixer.stopAllAction();
  mixer.uncacheClip(clip);
  mixer.uncacheRoot(root);
}

class NodeRecorder {
  private readonly rotations: number[][];
  private readonly positions: number[][];
  private readonly scales: number[][];

  constructor(private readonly nodes: readonly Object3D[]) {
    this.rotations = nodes.map(() => []);
    this.positions = nodes.map(() => []);
    this.scales = nodes.map(() => []);
  }

  record(): void {
    this.nodes.forEach((node, index) => {
      this.rotations[index].push(...node.quaternion.toArray());
      this.positions[index].push(...node.position.toArray());
      this.scales[index].push(...node.scale.toArray());
    });
  }

  tracks(times: readonly number[], parts: ("rotation" | "position" | "scale")[] = ["rotation", "position", "scale"]): KeyframeTrack[] {
    return this.nodes.flatMap((node, index) => {
      const tracks: KeyframeTrack[] = [];
      if (parts.includes("rotation")) tracks.push(new QuaternionKeyframeTrack(`${node.uuid}.quaternion`, [...times], this.rotations[index]));
      if (parts.includes("position")) tracks.push(new VectorKeyframeTrack(`${node.uuid}.position`, [...times], this.positions[index]));
      if (parts.includes("scale")) tracks.push(new VectorKeyframeTrack(`${node.uuid}.scale`, [...times], this.scales[index]));
      return tracks;
    });
  }
}

/** The clip plus keyframes of every charm swing and anchor, sampled at 60 per second. */
export async function bakeAccessoryMotion(root: Object3D, clip: AnimationClip, groups: readonly MotionGroup[], signal?: AbortSignal): Promise<AnimationClip> {
  const moving = groups.filter((group) => group.charms.length > 0 || group.anchors.length > 0);
  if (moving.length === 0) return clip;
  const nodes = [...new Set(moving.flatMap((group) => [...group.anchors, ...group.charms.map((charm) => charm.swing)]))];
  const times = accessorySampleTimes(clip.duration);
  const mixer = playOnce(root, clip);
  const slices = new TaskSlices(ACCESSORY_YIELD);
  const update = async (delta: number) => {
    for (const group of moving) {
      for (const step of group.updateSteps(delta)) {
        step();
        if (slices.due()) await slices.pause();
      }
    }
  };
  const reset = async () => {
    mixer.setTime(0);
    root.updateMatrixWorld(true);
    for (const group of moving) {
      group.sync();
      group.resetDynamics();
    }
    await update(0);
  };
  const recorder = new NodeRecorder(nodes);
  try {
    await reset();
    let simulated = 0;
    const advance = async (to: number, delta: number) => {
      mixer.setTime(to);
      root.updateMatrixWorld(true);
      await update(delta);
      simulated = to;
    };
    for (const [index, time] of times.entries()) {
      if (signal?.aborted) throw abortError();
      while (simulated + STEP <= time + 1e-9) await advance(simulated + STEP, STEP);
      if (time > simulated + 1e-9) await advance(time, time - simulated);
      recorder.record();
      await slices.after(index);
    }
  } finally {
    stopMixer(mixer, root, clip);
    await reset();
  }
  return new AnimationClip(clip.name, clip.duration, [...clip.tracks, ...recorder.tracks(times)], clip.blendMode);
}

function resampleTrack(track: KeyframeTrack, times: readonly number[], petDuration: number): KeyframeTrack {
  const interpolant = (track as KeyframeTrack & { createInterpolant: () => { evaluate: (time: number) => ArrayLike<number> } }).createInterpolant();
  const size = track.getValueSize();
  const values: number[] = [];
  for (const time of times) values.push(...Array.from(interpolant.evaluate(petClipTime(time, petDuration)) as ArrayLike<number>).slice(0, size));
  const TrackType = track.constructor as new (name: string, times: number[], values: number[]) => KeyframeTrack;
  return new TrackType(track.name, [...times], values);
}

/** The agent clip plus the pet's own tracks and its anchor's motion, at 30 samples per second. */
export async function bakeShoulder(root: Object3D, clip: AnimationClip, pet: ShoulderPetRig, signal?: AbortSignal): Promise<AnimationClip> {
  const times = shoulderSampleTimes(clip.duration);
  const mixer = playOnce(root, clip);
  const recorder = new NodeRecorder([pet.anchor]);
  const petDuration = pet.clip?.duration ?? 0;
  const slices = new TaskSlices(SHOULDER_YIELD);
  try {
    for (const [index, time] of times.entries()) {
      if (signal?.aborted) throw abortError();
      mixer.setTime(Math.min(time, clip.duration));
      root.updateMatrixWorld(true);
      pet.sample(petClipTime(time, petDuration));
      recorder.record();
      await slices.after(index);
    }
  } finally {
    stopMixer(mixer, root, clip);
    pet.sample(0);
  }
  const petTracks = (pet.clip?.tracks ?? []).map((track) => resampleTrack(track, times, petDuration));
  return new AnimationClip(clip.name, clip.duration, [...clip.tracks, ...petTracks, ...recorder.tracks(times, ["position", "rotation"])], clip.blendMode);
}
