import {
  Bone, BoxGeometry, Raycaster, BufferAttribute, BufferGeometry, Float32BufferAttribute, Group, Mesh, MeshStandardMaterial, Skeleton, SkinnedMesh, Uint16BufferAttribute, Vector3,
} from "three";
import { describe, expect, it } from "vitest";
import { placementFromHit } from "../../../src/viewer/accessories/anchoring";
import type { Placement } from "../../../src/model/accessories/placementRecord";
import { resolvePlacement } from "../../../src/viewer/accessories/resolvePlacement";
import { boneAttachment, nearestMesh, poseSkeleton, surfaceAttachment } from "../../../src/viewer/accessories/surfaceFollow";
import { combinedStatus } from "../../../src/viewer/accessories/surfaceReports";
import { surfaceSet } from "../../../src/viewer/accessories/surfaceSet";
import { hasWeaponBones, weaponBindingSet } from "../../../src/viewer/accessories/weaponBindingSet";

const close = (values: readonly number[], digits = 5) => values.map((value) => expect.closeTo(value, digits));

/** Two squares facing +Y: one at height 0 (x −1 … 0) and one at height 0.02 (x 0 … 1). */
function steps(): Group {
  const root = new Group();
  const square = (x: number, y: number) => {
    const geometry = new BufferGeometry();
    geometry.setAttribute("position", new BufferAttribute(new Float32Array([x, y, 0.5, x + 1, y, 0.5, x + 1, y, -0.5, x, y, -0.5]), 3));
    geometry.setIndex([0, 1, 2, 0, 2, 3]);
    return new Mesh(geometry, new MeshStandardMaterial());
  };
  root.add(square(-1, 0), square(0, 0.02));
  return root;
}

const at = (point: [number, number, number], normal: [number, number, number] = [0, 1, 0]): Placement => ({ point, normal });

describe("resolving a stored placement on a surface", () => {
  it.each<[string, Placement, [number, number, number] | null, number[] | null]>([
    ["just above the surface", at([-0.5, 0.03, 0]), [-0.5, 0, 0], [0]],
    ["a little below the surface", at([-0.5, -0.05, 0]), [-0.5, 0, 0], [0]],
    // The ray from the point reaches both squares: the hit nearest to the stored point wins.
    ["on the raised square", at([0.5, 0.019, 0]), [0.5, 0.02, 0], [1]],
    ["too far off the surface", at([-0.5, 0.5, 0]), null, null],
    // A face turned against the stored normal is no match.
    ["against the face's normal", at([-0.5, 0, 0], [0, -1, 0]), null, null],
    ["beside the surface", at([3, 0, 0]), null, null],
  ])("%s", (_name, placement, point, mesh) => {
    const root = steps();
    const set = surfaceSet(root, "item");
    const found = resolvePlacement(set, placement);
    if (!point) {
      expect(found).toBeNull();
    } else {
      expect(found?.placement.point).toEqual(close(point));
      expect(found?.placement.normal).toEqual(close([0, 1, 0]));
      // The found placement carries an anchor on the source mesh.
      expect(found?.placement.surface?.mesh).toEqual(mesh);
      expect(found?.mesh.userData.surfaceSource).toBe(root.children[mesh![0]]);
    }
    set.release();
  });

  it("moves an anchored placement with its mesh instead of searching", () => {
    const root = steps();
    const first = surfaceSet(root, "item");
    const raycaster = new Raycaster(new Vector3(-0.5, 1, 0.25), new Vector3(0, -1, 0));
    const stored = placementFromHit(root, raycaster.intersectObjects(first.meshes, false)[0], raycaster.ray.direction)!;
    first.release();
    // The square is lifted by 3 and turned to face +Z: the anchor follows it there.
    root.children[0].position.set(0, 3, 0);
    root.children[0].rotation.x = Math.PI / 2;
    const set = surfaceSet(root, "item");
    const found = resolvePlacement(set, stored);
    expect(found?.placement.point).toEqual(close([-0.5, 2.75, 0]));
    expect(found?.placement.normal).toEqual(close([0, 0, 1]));
    expect(found?.mesh.userData.surfaceSource).toBe(root.children[0]);
    set.release();
  });
});

/** A bar along X skinned to three bones: weapon_offset (x < 0), weapon_r (x > 0), and a hand bone for one end. */
function skinnedWeapon(boneNames = ["weapon_offset", "weapon_r", "hand_R"]) {
  const geometry = new BoxGeometry(2, 0.1, 0.1, 8, 1, 1);
  const position = geometry.getAttribute("position");
  const indices: number[] = [];
  const weights: number[] = [];
  for (let vertex = 0; vertex < position.count; vertex += 1) {
    const x = position.getX(vertex);
    // The far right end is held mostly by the hand; the middle is split evenly.
    if (x > 0.9) indices.push(2, 1, 0, 0), weights.push(0.8, 0.2, 0, 0);
    else if (Math.abs(x) < 1e-6) indices.push(0, 1, 0, 0), weights.push(0.5, 0.5, 0, 0);
    else indices.push(x < 0 ? 0 : 1, 0, 0, 0), weights.push(1, 0, 0, 0);
  }
  geometry.setAttribute("skinIndex", new Uint16BufferAttribute(indices, 4));
  geometry.setAttribute("skinWeight", new Float32BufferAttribute(weights, 4));
  const bones = boneNames.map((name) => Object.assign(new Bone(), { name }));
  const mesh = new SkinnedMesh(geometry, new MeshStandardMaterial({ name: "weapon" }));
  const root = new Group();
  root.add(mesh);
  for (const bone of bones) mesh.add(bone);
  mesh.bind(new Skeleton(bones));
  const still = new Mesh(new BoxGeometry(0.1, 0.1, 0.1), new MeshStandardMaterial());
  still.position.set(0, 1, 0);
  root.add(still);
  return { root, mesh, bones };
}

describe("weapon binding sets", () => {
  it("splits a skinned weapon by its weapon bones and keeps static meshes whole", () => {
    const { root, bones } = skinnedWeapon();
    const set = weaponBindingSet(root);
    const split = set.meshes.filter((mesh) => set.splitBindings.has(mesh));
    expect(set.meshes).toHaveLength(3);
    expect(split.map((mesh) => set.splitBindings.get(mesh)?.bone.name)).toEqual(["weapon_offset", "weapon_r"]);
    // Every kept triangle lies wholly on its bone's side; the middle (weight 0.5) and the hand's end are left out.
    const xs = (mesh: Mesh) => Array.from(mesh.geometry.index!.array, (vertex) => mesh.geometry.getAttribute("position").getX(vertex));
    expect([Math.min(...xs(split[0])), Math.max(...xs(split[0]))]).toEqual(close([-1, -0.25]));
    expect([Math.min(...xs(split[1])), Math.max(...xs(split[1]))]).toEqual(close([0.25, 0.75]));
    // Two weapon bones: each split mesh has its own binding, there is no shared one.
    expect(set.binding).toBeUndefined();
    expect(set.splitBindings.get(split[0])?.bone).toBe(bones[0]);
    set.release();
  });

  it.each([
    ["one weapon bone shares its binding", ["weapon_l", "spine", "hand_R"], 1, "weapon_l"],
    ["no weapon bone leaves the skinned mesh out", ["spine", "pelvis", "hand_R"], 0, undefined],
  ])("%s", (_name, names, splits, shared) => {
    const { root } = skinnedWeapon(names);
    const set = weaponBindingSet(root);
    expect(set.splitBindings.size).toBe(splits);
    expect(set.binding?.bone.name).toBe(shared);
    expect(hasWeaponBones(root)).toBe(splits > 0);
    // The static cube is always there.
    expect(set.meshes).toHaveLength(1 + splits);
    set.release();
  });
});

describe("attachments following an animated surface", () => {
  const turned = (point: Vector3, group: Group) => point.clone().applyMatrix4(group.matrix);

  it("moves with the skinned triangle its anchor names", () => {
    const { root, mesh, bones } = skinnedWeapon();
    const set = surfaceSet(root, "weapon");
    const raycaster = new Raycaster(new Vector3(-0.7, 1, 0), new Vector3(0, -1, 0));
    const hit = raycaster.intersectObjects(set.meshes, false).find((entry) => entry.object.userData.surfaceSource === mesh)!;
    const placement = placementFromHit(root, hit, raycaster.ray.direction)!;
    set.release();
    const follower = surfaceAttachment(root, placement.surface!)!;
    expect(follower.group.name).toBe("Surface attachment");
    expect(follower.skinned).toBe(mesh);
    poseSkeleton(mesh);
    expect(follower.sync()).toBe(false);
    // The bone holding the left half turns a quarter about Z: the point and normal turn with it.
    bones[0].rotation.z = Math.PI / 2;
    poseSkeleton(mesh);
    expect(follower.sync()).toBe(true);
    expect(turned(new Vector3(...placement.point), follower.group).toArray()).toEqual(close([-0.05, -0.7, 0]));
    expect(new Vector3(0, 1, 0).applyQuaternion(follower.group.quaternion).toArray()).toEqual(close([-1, 0, 0]));
  });

  it.each([
    ["a triangle past the vertex count", [0], [0, 1, 999_999]],
    ["a mesh that cannot move against the root", [1], [0, 1, 2]],
  ])("is not made for %s", (_name, mesh, triangle) => {
    const { root } = skinnedWeapon();
    const anchor = { mesh, triangle: triangle as [number, number, number], barycentric: [0.2, 0.3, 0.5] as [number, number, number], tangent: [1, 0, 0] as [number, number, number] };
    expect(surfaceAttachment(root, anchor)).toBeNull();
  });

  it("follows a weapon bone from the pose it was made in", () => {
    const { root, bones } = skinnedWeapon();
    const set = weaponBindingSet(root);
    const split = [...set.splitBindings.keys()];
    expect(nearestMesh(split, [0.4, 0.05, 0])).toBe(split[1]);
    const follower = boneAttachment(root, set.splitBindings.get(split[1])!);
    set.release();
    expect(follower.sync()).toBe(false);
    bones[1].position.set(0, 0, 0.25);
    bones[1].rotation.z = Math.PI;
    expect(follower.sync()).toBe(true);
    expect(turned(new Vector3(0.4, 0.05, 0), follower.group).toArray()).toEqual(close([-0.4, -0.05, 0.25]));
  });
});

describe("the accessory status of several surfaces", () => {
  it.each<[(("loading" | "ready" | "error" | null)[]), string | null]>([
    [[], null],
    [[null, null], null],
    [["ready", null], "ready"],
    [["ready", "loading"], "loading"],
    [["error", "ready"], "error"],
    [["error", "loading"], "loading"],
  ])("%o gives %s", (statuses, status) => {
    expect(combinedStatus(statuses)).toBe(status);
  });
});
