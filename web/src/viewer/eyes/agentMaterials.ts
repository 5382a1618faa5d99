// The agent material passes of a freshly loaded model.
import type { Object3D } from "three";
import type { GLTFParser } from "three/examples/jsm/loaders/GLTFLoader.js";
import { addCharacterRoughness } from "./characterRoughness";
import { addEyeMaterials } from "./eyeMaterials";

export async function prepareAgentMaterials(model: Object3D, options: { preview: boolean }, parser: GLTFParser | null = null): Promise<void> {
  addCharacterRoughness(model);
  await addEyeMaterials(model, parser, options);
}
