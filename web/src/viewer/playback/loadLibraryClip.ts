// Reads a prepared library clip and keeps the tracks that drive nodes of the shown model.
import { AnimationClip, PropertyBinding, type Object3D } from "three";
import { readModelFile } from "../../shared/modelCommands";
import { disposeModel } from "../models/disposeModel";
import { parseModel } from "../inspect/parseModel";
import type { ClipEntry } from "./clipEntry";

export const CLIP_NOT_GLB = "Файл анимации не распознан как GLB.";
export const CLIP_MISSING = "Выбранная анимация отсутствует в файле.";
export const CLIP_INCOMPATIBLE = "Анимация несовместима с этой моделью агента.";
export const CLIP_LOAD_FAILED = "Не удалось загрузить анимацию.";

const GLB_MAGIC = 0x46546c67;

/** The clip with only the tracks whose node exists in the model; null when none is left. */
export function tracksForModel(clip: AnimationClip, model: Object3D): AnimationClip | null {
  const kept = clip.tracks.filter((track) => {
    const { nodeName } = PropertyBinding.parseTrackName(track.name);
    return nodeName !== undefined && (model.getObjectByName(nodeName) !== undefined || model.getObjectByProperty("uuid", nodeName) !== undefined);
  });
  if (kept.length === 0) return null;
  if (kept.length === clip.tracks.length) return clip;
  return new AnimationClip(clip.name, clip.duration, kept, clip.blendMode);
}

export async function loadLibraryClip(key: string, asset: string, clipName: string, model: Object3D, id: string): Promise<ClipEntry> {
  return libraryClipFromBytes(await readModelFile(key, asset), clipName, model, id);
}

/** The clip entry from a prepared clip GLB's bytes. */
export async function libraryClipFromBytes(bytes: ArrayBuffer, clipName: string, model: Object3D, id: string): Promise<ClipEntry> {
  if (bytes.byteLength < 12 || new DataView(bytes).getUint32(0, true) !== GLB_MAGIC) throw new Error(CLIP_NOT_GLB);
  const gltf = await parseModel(bytes);
  try {
    const animation = gltf.animations.find((candidate) => candidate.name === clipName);
    if (!animation) throw new Error(CLIP_MISSING);
    const clip = tracksForModel(animation, model);
    if (!clip) throw new Error(CLIP_INCOMPATIBLE);
    return { id, clip, source: "library" };
  } finally {
    disposeModel(gltf.scene);
  }
}
