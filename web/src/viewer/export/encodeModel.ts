// One GLB from a prepared model: three.js's glTF writer, visible objects only, with a plug-in that
// gives the event loop a turn before each material, stops at the next node once aborted, and gives
// each skin the common root of its joints.
import type { AnimationClip, Object3D } from "three";
import { GLTFExporter } from "three/examples/jsm/exporters/GLTFExporter.js";
import { setSkinRoots, type NodeTree } from "./skinRoots";

export const MODEL_FILE_FAILED = "Could not create the model file.";

const abortError = () => new DOMException("Aborted", "AbortError");
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export async function encodeModel(model: Object3D, animations: AnimationClip[], signal?: AbortSignal): Promise<ArrayBuffer> {
  if (signal?.aborted) throw abortError();
  const exporter = new GLTFExporter();
  exporter.register((writer) => ({
    afterParse: () => setSkinRoots((writer as unknown as { json: NodeTree }).json),
    writeNode: () => {
      if (signal?.aborted) throw abortError();
    },
    writeMaterialAsync: async () => {
      await nextTask();
      if (signal?.aborted) throw abortError();
    },
  }));
  const result = await exporter.parseAsync(model, { binary: true, animations, onlyVisible: true });
  if (signal?.aborted) throw abortError();
  if (!(result instanceof ArrayBuffer)) throw new Error(MODEL_FILE_FAILED);
  return result;
}
