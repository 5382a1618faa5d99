// The agent material passes of a freshly loaded model.
import type { Object3D } from "three";
import { addCharacterRoughness } from "./characterRoughness";

export function prepareAgentMaterials(model: Object3D, _options: { preview: boolean }): void {
  addCharacterRoughness(model);
}
