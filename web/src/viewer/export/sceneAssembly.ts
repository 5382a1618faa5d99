// Scene export: every actor assembled as its combined loadout, posed by its timeline, baked into one
// clip per actor and one for the whole scene; the actors go out as parts 1 … n, the scene as part 0.
import {
  AnimationClip, AnimationMixer, Box3, Group, LoopOnce, NumberKeyframeTrack, PropertyBinding, QuaternionKeyframeTrack, Vector3, VectorKeyframeTrack,
  type AnimationAction, type KeyframeTrack, type Object3D,
} from "three";
import type { Language, ServerContext } from "../../shared";
import type { ExportCatalogue } from "../../model/export/exportPlan";
import { planExportItems } from "../../model/export/exportPlan";
import type { AnimationChoice } from "../../model/loadouts/loadoutRecord";
import { actorClips, animationKey, type SceneActor, type SceneDocument } from "../../model/scenes/sceneDocument";
import { clipWeightsAt } from "../../model/scenes/timeline";
import { encodeModel } from "./encodeModel";
import { makeModelPreparer, type StageReport } from "./exportModel";
import { actorLabels, bindToUuid, nameActorNodes, uniqueNames } from "./sceneNames";

export interface AssembledActor {
  root: Group;
  model: Object3D;
  clip: AnimationClip | null;
  clips: Map<string, AnimationClip>;
  /** The agent's preset clip ids. */
  presets: string[];
  /** Finishes shown on the base material because they could not be prepared. */
  notices: string[];
  release: () => void;
}

export interface ActorSampler {
  sample: (t: number, actor: SceneActor) => void;
  dispose: () => void;
}

const GROUND_LIFT = 0.035;
const ANKLE = /(?:^|_)ankle_[LR]$/;
const TIMELINE_YIELD = 30;
const abortError = () => new DOMException("Aborted", "AbortError");
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const toRadians = (degrees: number) => (degrees * Math.PI) / 180;

export function applyActorTransform(root: Object3D, actor: Pick<SceneActor, "position" | "rotation" | "scale">): void {
  root.position.set(...actor.position);
  root.rotation.set(toRadians(actor.rotation[0]), toRadians(actor.rotation[1]), toRadians(actor.rotation[2]), "XYZ");
  root.scale.set(...(actor.scale ?? [1, 1, 1]));
  root.updateMatrixWorld(true);
}

function distinctAnimations(actor: SceneActor): AnimationChoice[] {
  const seen = new Map<string, AnimationChoice>();
  for (const clip of actorClips(actor)) if (!seen.has(animationKey(clip.animation))) seen.set(animationKey(clip.animation), clip.animation);
  return [...seen.values()];
}

/** Lifts the model so the lowest ankle stands at the ground height, else its box starts at 0. */
function ground(model: Object3D): void {
  model.updateMatrixWorld(true);
  const ankles: Object3D[] = [];
  model.traverse((node) => {
    if (ANKLE.test(node.name)) ankles.push(node);
  });
  if (ankles.length > 0) {
    const lowest = Math.min(...ankles.map((node) => node.getWorldPosition(new Vector3()).y));
    model.position.y += GROUND_LIFT - lowest;
  } else {
    const box = new Box3().setFromObject(model);
    if (!box.isEmpty()) model.position.y -= box.min.y;
  }
  model.updateMatrixWorld(true);
}

/** The track bound to its node's UUID; a track whose node the model lacks fails the export. */
function boundToUuid(model: Object3D, track: KeyframeTrack): KeyframeTrack {
  const bound = bindToUuid(model, track);
  if (!bound) throw new Error(`Missing animation target: ${track.name}`);
  return bound;
}

export async function assembleActor(
  actor: SceneActor, catalogue: ExportCatalogue, source: ServerContext, language: Language, signal?: AbortSignal, onStage?: StageReport, preview = false,
): Promise<AssembledActor> {
  const [entry] = planExportItems({ loadout: actor.loadout }, catalogue, language);
  const names = new Map<string, string>([...catalogue.values()].map((item) => [item.id, item.originalName]));
  const animations = distinctAnimations(actor);
  const prepared = await makeModelPreparer(source, language, names)(entry, signal, animations, onStage, preview);
  try {
    const { model } = prepared;
    const clips = new Map<string, AnimationClip>();
    animations.forEach((animation, index) => {
      const clip = prepared.animations[index];
      if (!clip || clip.tracks.length === 0) throw new Error(`Animation unavailable: ${animation.label}`);
      clips.set(animationKey(animation), new AnimationClip(animation.label, clip.duration, clip.tracks.map((track) => boundToUuid(model, track)), clip.blendMode));
    });
    model.traverse((node) => {
      node.frustumCulled = false;
    });
    ground(model);
    const grounded = new Group();
    grounded.name = "Ground";
    grounded.add(model);
    const root = new Group();
    root.name = `Actor_${actor.id}`;
    root.add(grounded);
    applyActorTransform(root, actor);
    const own = clips.get(animationKey(actor.loadout.animation)) ?? null;
    return {
      root, model, clip: own, clips, presets: prepared.presets ?? [], notices: prepared.notices ?? [],
      release: () => {
        root.removeFromParent();
        prepared.release();
      },
    };
  } catch (error) {
    prepared.release();
    throw error;
  }
}

export function createActorSampler(root: Object3D, clips: ReadonlyMap<string, AnimationClip>, actor: SceneActor): ActorSampler {
  const mixer = new AnimationMixer(root);
  const actions = new Map<string, AnimationAction>();
  const durations = new Map<string, number>();
  for (const clip of actorClips(actor)) {
    const key = animationKey(clip.animation);
    const source = clips.get(key);
    if (!source) {
      mixer.stopAllAction();
      throw new Error(`Animation unavailable: ${clip.animation.label}`);
    }
    durations.set(key, source.duration);
    const action = mixer.clipAction(source.clone());
    action.setLoop(LoopOnce, 1);
    action.clampWhenFinished = true;
    action.paused = true;
    action.setEffectiveWeight(0);
    action.play();
    actions.set(clip.id, action);
  }
  return {
    sample: (t, current) => {
      for (const action of actions.values()) action.setEffectiveWeight(0);
      for (const contribution of clipWeightsAt(current, t, durations)) {
        const action = actions.get(contribution.clipId);
        if (!action) throw new Error("The animation sequence changed while it was playing.");
        action.enabled = true;
        action.time = contribution.time;
        action.setEffectiveWeight(contribution.weight);
      }
      mixer.update(0);
      root.updateMatrixWorld(true);
    },
    dispose: () => {
      mixer.stopAllAction();
      for (const action of actions.values()) mixer.uncacheClip(action.getClip());
      mixer.uncacheRoot(root);
    },
  };
}

/** Samples the bound properties of every distinct track while the sampler poses the actor. */
async function bakeTimeline(assembled: AssembledActor, actor: SceneActor, duration: number, name: string, signal?: AbortSignal): Promise<AnimationClip> {
  const trackByName = new Map<string, KeyframeTrack>();
  for (const clip of assembled.clips.values()) for (const track of clip.tracks) if (!trackByName.has(track.name)) trackByName.set(track.name, track);
  const tracks = [...trackByName.values()];
  // The binding reads the posed value; its typings leave the reader out.
  const bindings = tracks.map((track) => new PropertyBinding(assembled.model, track.name) as unknown as { getValue: (buffer: number[], offset: number) => void });
  const count = Math.ceil(duration * 60) + 1;
  const times = Array.from({ length: count }, (_, index) => (index === count - 1 ? duration : index / 60));
  const values = tracks.map(() => [] as number[]);
  const sampler = createActorSampler(assembled.model, assembled.clips, actor);
  try {
    for (const [index, time] of times.entries()) {
      if (signal?.aborted) throw abortError();
      sampler.sample(time, actor);
      bindings.forEach((binding, at) => {
        const buffer = new Array<number>(tracks[at].getValueSize()).fill(0);
        binding.getValue(buffer, 0);
        values[at].push(...buffer);
      });
      if ((index + 1) % TIMELINE_YIELD === 0) await nextTask();
    }
  } finally {
    sampler.dispose();
  }
  const baked = tracks.map((track, at) => {
    const TrackType = track instanceof QuaternionKeyframeTrack ? QuaternionKeyframeTrack : track instanceof VectorKeyframeTrack ? VectorKeyframeTrack : NumberKeyframeTrack;
    return new TrackType(track.name, times, values[at]);
  });
  return new AnimationClip(name, duration, baked);
}

export async function exportSceneDocument(
  scene: SceneDocument,
  catalogue: ExportCatalogue,
  source: ServerContext,
  language: Language,
  onProgress: (done: number, total: number, name: string) => void,
  write: (bytes: ArrayBuffer, part: number) => Promise<void>,
  signal?: AbortSignal,
): Promise<void> {
  const names = uniqueNames();
  const sceneGroup = new Group();
  sceneGroup.name = names(scene.name);
  const labels = actorLabels(scene.actors, names);
  const assembled: AssembledActor[] = [];
  const total = scene.actors.length + 1;
  const sceneTracks: KeyframeTrack[] = [];
  try {
    for (const [index, actor] of scene.actors.entries()) {
      if (signal?.aborted) throw abortError();
      onProgress(index, total, actor.loadout.name);
      const built = await assembleActor(actor, catalogue, source, language, signal);
      assembled.push(built);
      nameActorNodes(built.root, labels[index], names);
      sceneGroup.add(built.root);
      const clip = actorClips(actor).length > 0 ? await bakeTimeline(built, actor, scene.duration, actor.loadout.name, signal) : null;
      if (clip) sceneTracks.push(...clip.tracks);
      await write(await encodeModel(built.root, clip ? [clip] : [], signal), index + 1);
    }
    onProgress(scene.actors.length, total, scene.name);
    const sceneClip = new AnimationClip(scene.name, scene.duration, sceneTracks);
    await write(await encodeModel(sceneGroup, sceneTracks.length > 0 ? [sceneClip] : [], signal), 0);
  } finally {
    for (const built of assembled) built.release();
  }
}
