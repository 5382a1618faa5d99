// The glove inspect of a glove item: the carried hand animation played on the rig's hands, with the
// forearm twist bones following each hand's roll.
import { AnimationClip, Quaternion, QuaternionKeyframeTrack, Vector3, type Object3D } from "three";
import { parseModel } from "../inspect/parseModel";
import { disposeModel } from "../models/disposeModel";
import { fetchFromServer } from "../../shared/resourceAccess";

export const GLOVES_INSPECT_ASSET = "assets/gloves-inspect.glb";

interface InspectSource {
  clip: AnimationClip;
  /** Inverse rest rotations of "hand_L" and "hand_R". */
  restInverse: Map<string, Quaternion>;
}

let loaded: Promise<InspectSource | null> | null = null;

async function loadSource(url: string): Promise<InspectSource | null> {
  const response = await fetchFromServer(url);
  if (!response.ok) throw new Error(`gloves inspect: ${response.status}`);
  const gltf = await parseModel(await response.arrayBuffer());
  try {
    const restInverse = new Map<string, Quaternion>();
    for (const side of ["L", "R"]) {
      const hand = gltf.scene.getObjectByName(`hand_${side}`);
      if (hand) restInverse.set(hand.name, hand.quaternion.clone().invert());
    }
    const clip = gltf.animations[0];
    return clip ? { clip, restInverse } : null;
  } finally {
    disposeModel(gltf.scene);
  }
}

/** The carried animation, loaded once per page; a failed load is forgotten. */
function inspectSource(url: string): Promise<InspectSource | null> {
  if (!loaded) {
    loaded = loadSource(url).catch((error: unknown) => {
      loaded = null;
      throw error;
    });
  }
  return loaded;
}

const X_AXIS = new Vector3(1, 0, 0);

/** Twist keys for one hand track: its roll about X, unwrapped, times the weight, after the bone's rest. */
export function twistTrack(hand: QuaternionKeyframeTrack, restInverse: Quaternion, twist: Object3D, weight: number): QuaternionKeyframeTrack {
  const values: number[] = [];
  const key = new Quaternion();
  const turn = new Quaternion();
  let previous: number | null = null;
  for (let i = 0; i < hand.times.length; i++) {
    key.fromArray(hand.values, i * 4).multiply(restInverse);
    let angle = 2 * Math.atan2(key.x, key.w);
    if (previous !== null) angle += Math.round((previous - angle) / (2 * Math.PI)) * 2 * Math.PI;
    previous = angle;
    turn.setFromAxisAngle(X_AXIS, angle * weight).multiply(twist.quaternion);
    values.push(turn.x, turn.y, turn.z, turn.w);
  }
  return new QuaternionKeyframeTrack(`${twist.name}.quaternion`, Array.from(hand.times), values);
}

/** Builds the clip on the rig from a loaded source; null when nothing of it applies. */
export function retargetOnto(rig: Object3D, source: InspectSource): AnimationClip | null {
  const tracks = source.clip.tracks.filter((track) => rig.getObjectByName(track.name.slice(0, track.name.lastIndexOf("."))) !== undefined).map((track) => track.clone());
  for (const side of ["L", "R"]) {
    const name = `hand_${side}`;
    const hand = tracks.find((track) => track.name === `${name}.quaternion`) as QuaternionKeyframeTrack | undefined;
    const restInverse = source.restInverse.get(name);
    if (!hand || !restInverse) continue;
    for (const [suffix, weight] of [["TWIST", 0.5], ["TWIST1", 1.0]] as const) {
      const twist = rig.getObjectByName(`arm_lower_${side}_${suffix}`);
      if (twist) tracks.push(twistTrack(hand, restInverse, twist, weight));
    }
  }
  if (tracks.length === 0) return null;
  return new AnimationClip("Gloves inspect", source.clip.duration, tracks);
}

export async function retargetGlovesInspect(rig: Object3D, base: string = document.baseURI): Promise<AnimationClip | null> {
  const source = await inspectSource(new URL(GLOVES_INSPECT_ASSET, base).href);
  return source ? retargetOnto(rig, source) : null;
}

/** The same tracks cut to their first key: the still rest of the gloves. */
export function restOf(clip: AnimationClip): AnimationClip {
  const tracks = clip.tracks.map((track) => {
    const size = track.getValueSize();
    const Track = track.constructor as new (name: string, times: number[], values: number[]) => typeof track;
    return new Track(track.name, [0], Array.from(track.values.slice(0, size)));
  });
  return new AnimationClip("Gloves rest", 0, tracks);
}
