// Clips, size, floor and camera anchor of a freshly loaded model, measured in its idle pose.
import { AnimationMixer, Box3, Vector3, type AnimationClip, type Object3D, type SkinnedMesh } from "three";
import { lockRootMotion } from "../playback/clipEntry";
import { idKind, type ModelKind } from "../../model/catalog/itemKind";

export interface StudioClip {
  id: string;
  clip: AnimationClip;
}

export interface ModelGrounding {
  floor: number;
  radius: number;
  feet: [Object3D, Object3D] | null;
}

export interface ModelFit {
  shift: Vector3;
  scale: number;
  /** The radius of the model's bounds once scaled: the camera frames this sphere. */
  radius: number;
  verticalAxis: boolean;
  grounding?: ModelGrounding;
}

export interface CameraAnchor {
  node: Object3D;
  /** Idle position in the view's frame: (world position + shift) × scale. */
  idle: Vector3;
}

/** The named animations as clips with their ids; other items walk and run in place. */
export function studioClips(animations: AnimationClip[], names: Readonly<Record<string, string>> | undefined, kind: ModelKind): StudioClip[] {
  const clips: StudioClip[] = [];
  for (const [id, name] of Object.entries(names ?? {})) {
    const clip = animations.find((animation) => animation.name === name);
    if (!clip) continue;
    clips.push({ id, clip: kind === "agent" ? clip : lockRootMotion(id, clip) });
  }
  return clips;
}

/** The radius of the sphere around a box, once scaled by `scale`. */
export const boundsRadius = (box: Box3, scale: number) => (box.getSize(new Vector3()).length() / 2) * scale;

/** Centre shift and scale that give a box `side` as its largest side, and the radius of its bounds once scaled. */
export function boundsFit(box: Box3, side: number): { shift: Vector3; scale: number; radius: number } {
  const size = box.getSize(new Vector3());
  const scale = side / Math.max(size.x, size.y, size.z, 0.0001);
  return { shift: box.getCenter(new Vector3()).negate(), scale, radius: boundsRadius(box, scale) };
}

const isSkinned = (node: Object3D): node is SkinnedMesh => (node as SkinnedMesh).isSkinnedMesh === true;

/** The box of the model as posed now (skinned meshes measured with their bones). */
function posedBox(model: Object3D): Box3 {
  model.updateMatrixWorld(true);
  model.traverse((node) => {
    if (!isSkinned(node)) return;
    node.skeleton.update();
    node.computeBoundingBox();
  });
  return new Box3().setFromObject(model);
}

function feetOf(model: Object3D, kind: ModelKind): [Object3D, Object3D] | null {
  const [left, right] = kind === "agent" ? ["ankle_L", "ankle_R"] : ["foot_L", "foot_R"];
  const a = model.getObjectByName(left);
  const b = model.getObjectByName(right);
  return a && b ? [a, b] : null;
}

/** Fit, grounding (agents and pets) and camera anchor (agents). */
export function fitModel(model: Object3D, clips: StudioClip[], kind: ModelKind, itemId: string): { fit: ModelFit; cameraAnchor?: CameraAnchor } {
  const idle = clips.find((entry) => entry.id === "idle");
  const mixer = idle ? new AnimationMixer(model) : null;
  try {
    if (mixer && idle) {
      mixer.clipAction(idle.clip).play();
      mixer.setTime(0);
    }
    const box = posedBox(model);
    const size = box.getSize(new Vector3());
    const { shift, scale, radius } = boundsFit(box, clips.length > 0 ? 3.1 : 3.7);
    const fit: ModelFit = { shift, scale, radius, verticalAxis: size.z > size.x };
    const pet = idKind(itemId) === "pet";
    if (kind === "agent" || pet) {
      fit.grounding = {
        floor: (box.min.y + shift.y) * scale,
        radius: kind === "agent" ? 0.36 : Math.min(0.75, 0.22 * Math.max(size.x, size.z) * scale),
        feet: feetOf(model, kind),
      };
    }
    let cameraAnchor: CameraAnchor | undefined;
    if (kind === "agent") {
      const node = model.getObjectByName("pelvis") ?? model.getObjectByName("root_motion");
      if (node) cameraAnchor = { node, idle: node.getWorldPosition(new Vector3()).add(shift).multiplyScalar(scale) };
    }
    return { fit, cameraAnchor };
  } finally {
    if (mixer) {
      mixer.stopAllAction();
      mixer.uncacheRoot(model);
      model.updateMatrixWorld(true);
    }
  }
}
