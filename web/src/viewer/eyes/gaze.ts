// Where the irises look: at an animated eye target, or, for clips that do not move the eyes, a
// slow scripted look-around. Runs after every pose update of the clip player.
import { Euler, MathUtils, Vector3, type AnimationClip, type Object3D } from "three";

export const EYEBALL_NAMES = ["eyeball_l", "eyeball_r"] as const;
export const GAZE_PIVOT = "VelmoraIrisGaze";
const DEGREE = Math.PI / 180;
const MAX_YAW = 12 * DEGREE;
const MAX_PITCH = 7 * DEGREE;

/** (phase, yaw°, pitch°) of one look-around cycle. */
const GAZE_KEYS: readonly (readonly [number, number, number])[] = [
  [0, 0, 0], [0.14, 0, 0], [0.16, 9, 1.5], [0.35, 9, 1.5], [0.37, -6, -2], [0.57, -6, -2],
  [0.59, -10, 2.5], [0.77, -10, 2.5], [0.79, 3, -0.5], [0.95, 3, -0.5], [0.98, 0, 0], [1, 0, 0],
];

const smoothstep = (edge0: number, edge1: number, x: number) => {
  const t = MathUtils.clamp((x - edge0) / (edge1 - edge0), 0, 1);
  return t * t * (3 - 2 * t);
};
const smootherstep = (t: number) => t * t * t * (t * (t * 6 - 15) + 10);

/** Cycle length and amplitude of the look-around in a clip of `duration` seconds. */
export function gazeCycle(duration: number): { length: number; amplitude: number } {
  if (!(duration > 0) || !Number.isFinite(duration)) return { length: 0, amplitude: 0 };
  const length = duration / Math.max(1, Math.round(duration / 11));
  return { length, amplitude: smoothstep(0.5, 4, length) };
}

/** Scripted yaw and pitch (radians) at `time` of a clip of `duration` seconds. */
export function scriptedGaze(time: number, duration: number): { yaw: number; pitch: number } {
  const { length, amplitude } = gazeCycle(duration);
  if (length <= 0 || !Number.isFinite(time) || amplitude === 0) return { yaw: 0, pitch: 0 };
  const phase = (Math.max(0, time) % length) / length;
  let next = GAZE_KEYS.findIndex(([at]) => at >= phase);
  if (next <= 0) next = 1;
  const [p0, y0, q0] = GAZE_KEYS[next - 1];
  const [p1, y1, q1] = GAZE_KEYS[next];
  const s = smootherstep(MathUtils.clamp((phase - p0) / (p1 - p0), 0, 1));
  return { yaw: (y0 + (y1 - y0) * s) * DEGREE * amplitude, pitch: (q0 + (q1 - q0) * s) * DEGREE * amplitude };
}

/** Yaw and pitch (radians, clamped to ±12° and ±7°) towards a direction in the eyeball's frame. */
export function aimAngles(direction: { x: number; y: number; z: number }): { yaw: number; pitch: number } {
  return {
    yaw: MathUtils.clamp(Math.atan2(direction.y, direction.x), -MAX_YAW, MAX_YAW),
    pitch: MathUtils.clamp(Math.atan2(direction.z, Math.hypot(direction.x, direction.y)), -MAX_PITCH, MAX_PITCH),
  };
}

interface EyePivot {
  eyeball: Object3D;
  pivot: Object3D;
  authored: boolean;
}

export interface EyeGazeController {
  pivots: Object3D[];
  /** Turns the irises for `time` of `clip` (none: the rest pose). */
  sample: (time: number, clip: AnimationClip | null) => void;
}

const isGazePivot = (node: Object3D) => node.name === GAZE_PIVOT || node.name.startsWith(`${GAZE_PIVOT}_`);

function findPivots(model: Object3D): EyePivot[] {
  const found: EyePivot[] = [];
  for (const name of EYEBALL_NAMES) {
    const eyeball = model.getObjectByName(name);
    const pivot = eyeball?.children.find(isGazePivot);
    if (eyeball && pivot) found.push({ eyeball, pivot, authored: pivot.userData.authoredEye === true });
  }
  return found;
}

/** The track's target node name (or id) and property. */
function trackTarget(name: string): { node: string; property: string } {
  const dot = name.lastIndexOf(".");
  return { node: dot < 0 ? name : name.slice(0, dot), property: dot < 0 ? "" : name.slice(dot + 1) };
}

const targets = (node: Object3D, track: string) => track === node.name || track === node.uuid;

function movesNode(clip: AnimationClip, node: Object3D): boolean {
  return clip.tracks.some((track) => {
    const { node: target, property } = trackTarget(track.name);
    if (!targets(node, target) || (property !== "quaternion" && property !== "position")) return false;
    const size = track.getValueSize();
    for (let key = 1; key < track.times.length; key++) {
      for (let i = 0; i < size; i++) if (track.values[key * size + i] !== track.values[i]) return true;
    }
    return false;
  });
}

function hasKeys(clip: AnimationClip, node: Object3D): boolean {
  return clip.tracks.some((track) => {
    const { node: target, property } = trackTarget(track.name);
    return targets(node, target) && (property === "quaternion" || property === "position") && track.times.length > 0;
  });
}

const euler = new Euler(0, 0, 0, "ZYX");
const direction = new Vector3();

export function EyeGaze(model: Object3D): EyeGazeController {
  const eyes = findPivots(model);
  const target = model.getObjectByName("eye_target") ?? null;
  let seen: AnimationClip | null | undefined;
  let movesEyes = false;
  let aims = false;
  let animated = new Set<Object3D>();

  const study = (clip: AnimationClip | null) => {
    seen = clip;
    movesEyes = clip ? eyes.some((eye) => movesNode(clip, eye.eyeball)) : false;
    const authored = eyes.some((eye) => eye.authored);
    aims = target !== null && (authored || (clip !== null && movesNode(clip, target)));
    animated = new Set(clip ? eyes.filter((eye) => eye.authored && hasKeys(clip, eye.eyeball)).map((eye) => eye.pivot) : []);
  };

  const rest = (pivot: Object3D) => pivot.quaternion.identity();

  return {
    pivots: eyes.map((eye) => eye.pivot),
    sample(time, clip) {
      if (eyes.length === 0) return;
      if (clip !== seen) study(clip);
      for (const eye of eyes) {
        if ((!eye.authored && movesEyes) || animated.has(eye.pivot)) {
          rest(eye.pivot);
          continue;
        }
        const offset = eye.authored ? { yaw: 0, pitch: 0 } : scriptedGaze(time, clip?.duration ?? 0);
        let yaw = offset.yaw;
        let pitch = offset.pitch;
        if (aims && target) {
          target.updateWorldMatrix(true, false);
          eye.eyeball.updateWorldMatrix(true, false);
          direction.setFromMatrixPosition(target.matrixWorld);
          eye.eyeball.worldToLocal(direction);
          if (eye.authored && direction.x <= 0) {
            rest(eye.pivot);
            continue;
          }
          const aim = aimAngles(direction);
          yaw += aim.yaw;
          pitch += aim.pitch;
        }
        eye.pivot.quaternion.setFromEuler(euler.set(0, -pitch, yaw, "ZYX"));
      }
    },
  };
}
