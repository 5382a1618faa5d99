// What a model was playing when its view went away: a kept model comes back with its library clip
// already loaded and its clip where it stood, instead of preparing the clip again and starting at 0.
import type { Object3D } from "three";
import type { ClipEntry } from "./clipEntry";

export interface HeldLibraryClip {
  key: string;
  id: string;
  animation: ClipEntry;
}

/** The place of a timeline clip: the request (serial) it played for, its time and pause. */
export interface HeldPosition {
  clip: string;
  source: string;
  serial: number;
  time: number;
  paused: boolean;
  finished: boolean;
}

// Held by the model itself: a released model takes its clips with it.
const libraryClips = new WeakMap<Object3D, HeldLibraryClip>();
const positions = new WeakMap<Object3D, HeldPosition>();

export const holdLibraryClip = (model: Object3D, clip: HeldLibraryClip) => void libraryClips.set(model, clip);
export const heldLibraryClip = (model: Object3D | null): HeldLibraryClip | null => (model && libraryClips.get(model)) || null;

export const holdPosition = (model: Object3D, position: HeldPosition) => void positions.set(model, position);

/** The held place of the model's clip for this request, handed over once. */
export function takePosition(model: Object3D, clip: string, source: string, serial: number): HeldPosition | null {
  const held = positions.get(model);
  positions.delete(model);
  return held && held.clip === clip && held.source === source && held.serial === serial ? held : null;
}
