// Attachments that carry accessories along with an animated or deformed surface: a group whose
// pose is recomputed each frame from the anchor's triangle or from the weapon bone it rides on.
import { Group, Matrix4, type Bone, type Mesh, type Object3D, type SkinnedMesh } from "three";
import { anchorMesh } from "./anchoring";
import type { SurfaceAnchor } from "../../model/accessories/placementRecord";
import { anchorFrame } from "./surfaceFrame";
import type { BoneBinding } from "./surfaceSet";

export const SURFACE_ATTACHMENT = "Surface attachment";

export interface Follower {
  group: Group;
  /** The skinned mesh whose skeleton must be posed before `sync` (none for bones). */
  skinned: SkinnedMesh | null;
  /** Moves the group to the surface's current pose; true when it moved. */
  sync: () => boolean;
}

/** Puts the group at `now × rest⁻¹`, so that what was placed at the rest pose moves with the surface. */
function follow(group: Group, now: Matrix4 | null, restInverse: Matrix4): boolean {
  if (!now) return false;
  const pose = now.multiply(restInverse);
  if (pose.equals(group.matrix)) return false;
  pose.decompose(group.position, group.quaternion, group.scale);
  group.updateMatrix();
  return true;
}

/** A skinned mesh, or one hung below a bone of the root, can move against the root. */
export function canMove(mesh: Object3D, root: Object3D): boolean {
  if ((mesh as SkinnedMesh).isSkinnedMesh) return true;
  for (let at = mesh.parent; at && at !== root; at = at.parent) if ((at as Bone).isBone) return true;
  return false;
}

/**
 * A group that follows the anchor's triangle on its mesh; none when the anchor is not found or
 * its mesh cannot move against the root (a still surface needs nothing re-posed every frame).
 */
export function surfaceAttachment(root: Object3D, anchor: SurfaceAnchor): Follower | null {
  const mesh = anchorMesh(root, anchor);
  const rest = mesh && canMove(mesh, root) ? anchorFrame(mesh, anchor, root) : null;
  if (!mesh || !rest) return null;
  const restInverse = rest.invert();
  const group = new Group();
  group.name = SURFACE_ATTACHMENT;
  const skinned = (mesh as SkinnedMesh).isSkinnedMesh ? (mesh as SkinnedMesh) : null;
  return { group, skinned, sync: () => follow(group, anchorFrame(mesh, anchor, root), restInverse) };
}

/** The bone's skinning transform in the root's frame: root⁻¹ × bone world × inverse bind. */
function bonePose(root: Object3D, binding: BoneBinding): Matrix4 {
  root.updateWorldMatrix(true, false);
  binding.bone.updateWorldMatrix(true, false);
  return new Matrix4().copy(root.matrixWorld).invert().multiply(binding.bone.matrixWorld).multiply(binding.inverseBind);
}

/** A group that follows a weapon bone from its current pose on. */
export function boneAttachment(root: Object3D, binding: BoneBinding): Follower {
  const restInverse = bonePose(root, binding).invert();
  const group = new Group();
  group.name = "Bone attachment";
  return { group, skinned: null, sync: () => follow(group, bonePose(root, binding), restInverse) };
}

/** Brings a skinned mesh's bones and bone matrices up to date before its vertices are read. */
export function poseSkeleton(mesh: SkinnedMesh): void {
  const skeleton = mesh.skeleton;
  if (!skeleton) return;
  const bones = new Set<Bone>(skeleton.bones);
  for (const bone of skeleton.bones) if (!bone.parent || !bones.has(bone.parent as Bone)) bone.updateWorldMatrix(true, true);
  skeleton.update();
}

/** The split mesh of a bound set nearest to the point (by its closest vertex). */
export function nearestMesh(meshes: readonly Mesh[], point: readonly number[]): Mesh | null {
  let best: Mesh | null = null;
  let bestDistance = Infinity;
  for (const mesh of meshes) {
    const position = mesh.geometry.getAttribute("position");
    const index = mesh.geometry.index;
    const count = index ? index.count : position.count;
    for (let corner = 0; corner < count; corner += 1) {
      const vertex = index ? index.getX(corner) : corner;
      const distance = (position.getX(vertex) - point[0]) ** 2 + (position.getY(vertex) - point[1]) ** 2 + (position.getZ(vertex) - point[2]) ** 2;
      if (distance < bestDistance) {
        bestDistance = distance;
        best = mesh;
      }
    }
  }
  return best;
}
