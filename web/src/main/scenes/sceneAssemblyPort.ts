// The scene assembly the editor prepares actors with, loaded from its own chunk. Until that chunk
// is part of the build the loader answers null and actors stay unprepared.
import type { Group, Object3D, AnimationClip } from "three";
import type { ServerContext } from "../../shared";
import type { CatalogItem } from "../catalog/items";
import type { SceneActor, SceneClip } from "./sceneDocument";

export interface AssembledActor {
  root: Group;
  model: Object3D;
  clip?: AnimationClip;
  clips: Map<string, AnimationClip>;
  release: () => void;
}

export interface ActorProgress {
  stage: "model" | "gear" | "animation" | "pet" | "motion" | "materials";
  step: number;
  total: number;
}

export interface ActorSampler {
  sample(t: number, actor: SceneActor): void;
  dispose(): void;
}

export interface SceneAssembly {
  assembleActor(
    actor: SceneActor, catalogue: ReadonlyMap<string, CatalogItem>, source: ServerContext, language: "ru" | "en",
    signal: AbortSignal, onStage: (progress: ActorProgress) => void, preview: boolean,
  ): Promise<AssembledActor>;
  applyActorTransform(root: Object3D, actor: SceneActor): void;
  createActorSampler(root: Object3D, clips: readonly SceneClip[], actor: SceneActor): ActorSampler;
}

export async function loadSceneAssembly(): Promise<SceneAssembly | null> {
  return null;
}
