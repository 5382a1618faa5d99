// The shoulder idle of a pet: its own "chick_shoulder_01" clip, else the carried one, rebound to the
// pet's nodes by their unique ids (node names change once the pet is on the shoulder).
import { AnimationClip, type KeyframeTrack, type Object3D } from "three";
import { parseModel } from "../inspect/parseModel";
import { disposeModel } from "../models/disposeModel";
import { fetchFromServer } from "../../shared/resourceAccess";

export const SHOULDER_ASSET = "assets/chicken-shoulder.glb";
export const SHOULDER_CLIP_MISSING = "The shoulder idle animation is unavailable.";
export const SHOULDER_CLIP_MISMATCH = "The shoulder idle animation does not match this pet.";

const SHOULDER_NAME = /(?:^|[/\\])chick_shoulder_01$/;

export const findShoulderClip = (clips: readonly AnimationClip[]) => clips.find((clip) => SHOULDER_NAME.test(clip.name)) ?? null;

let carried: Promise<AnimationClip | null> | null = null;

/** The carried shoulder idle, loaded once per page; a failed load is tried again next time. */
export function carriedShoulderClip(url = new URL(SHOULDER_ASSET, document.baseURI).href): Promise<AnimationClip | null> {
  if (!carried) {
    carried = (async () => {
      const response = await fetchFromServer(url);
      if (!response.ok) throw new Error(`shoulder idle: ${response.status}`);
      const gltf = await parseModel(await response.arrayBuffer());
      disposeModel(gltf.scene);
      return findShoulderClip(gltf.animations);
    })().catch((error: unknown) => {
      carried = null;
      throw error;
    });
  }
  return carried;
}

/** Splits a track name into its node and property ("body.quaternion" → body, quaternion). */
function trackTarget(name: string): { node: string; property: string } | null {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? { node: name.slice(0, dot), property: name.slice(dot + 1) } : null;
}

/** The clip "Shoulder idle" on the pet's own nodes; root motion keeps only its rotation. */
export function rebindShoulderClip(source: AnimationClip, pet: Object3D): AnimationClip {
  const tracks: KeyframeTrack[] = [];
  for (const track of source.tracks) {
    const target = trackTarget(track.name);
    const node = target ? pet.getObjectByName(target.node) : undefined;
    if (!target || !node) continue;
    if (target.node === "root_motion" && target.property !== "quaternion") continue;
    const copy = track.clone();
    copy.name = `${node.uuid}.${target.property}`;
    tracks.push(copy);
  }
  if (tracks.length === 0 || !(source.duration > 0)) throw new Error(SHOULDER_CLIP_MISMATCH);
  return new AnimationClip("Shoulder idle", source.duration, tracks);
}
