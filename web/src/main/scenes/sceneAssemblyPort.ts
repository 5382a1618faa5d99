// The scene assembly the editor prepares and poses actors with, loaded from its own chunk on first
// use so that the main page carries none of the export code.
import type * as Assembly from "../../viewer/export/sceneAssembly";

export type { ActorSampler, AssembledActor } from "../../viewer/export/sceneAssembly";
export type { ExportStage as ActorStage } from "../../viewer/export/exportModel";

export type SceneAssembly = Pick<typeof Assembly, "assembleActor" | "applyActorTransform" | "createActorSampler">;

export function loadSceneAssembly(): Promise<SceneAssembly> {
  return import("../../viewer/export/sceneAssembly");
}
