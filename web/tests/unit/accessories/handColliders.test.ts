import { describe, expect, it } from "vitest";
import { Bone, BufferGeometry, Float32BufferAttribute, Group, MeshStandardMaterial, Skeleton, SkinnedMesh, Uint16BufferAttribute, Vector3 } from "three";
import { handColliders, isHandBone } from "../../../src/viewer/charms/handColliders";

/** A cube of eight corners around `centre`, each bound to `bone` with `weight` (the rest on bone 0). */
function cube(centre: number[], bone: number, weight: number) {
  const corners: number[][] = [];
  for (const x of [-0.1, 0.1]) for (const y of [-0.1, 0.1]) for (const z of [-0.1, 0.1]) corners.push([centre[0] + x, centre[1] + y, centre[2] + z]);
  return corners.map((position) => ({ position, bone, weight }));
}

function skinnedModel(vertices: { position: number[]; bone: number; weight: number }[]) {
  const names = ["pelvis", "hand_L", "arm_lower_R_TWIST1", "spine_0", "finger_index_meta_l"];
  const bones = names.map((name) => Object.assign(new Bone(), { name }));
  bones[1].position.set(1, 0, 0);
  bones.slice(1).forEach((bone) => bones[0].add(bone));
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new Float32BufferAttribute(vertices.flatMap((vertex) => vertex.position), 3));
  geometry.setAttribute("skinIndex", new Uint16BufferAttribute(vertices.flatMap((vertex) => [vertex.bone, 0, 0, 0]), 4));
  geometry.setAttribute("skinWeight", new Float32BufferAttribute(vertices.flatMap((vertex) => [vertex.weight, 1 - vertex.weight, 0, 0]), 4));
  const mesh = new SkinnedMesh(geometry, new MeshStandardMaterial());
  const root = new Group();
  root.add(bones[0], mesh);
  root.updateMatrixWorld(true);
  mesh.bind(new Skeleton(bones));
  return { root, bones };
}

describe("hand colliders", () => {
  it.each([
    ["hand_R", true], ["arm_upper_l", true], ["arm_lower_L_TWIST", true], ["arm_lower_R_TWIST1", true],
    ["finger_thumb_0_R", true], ["finger_pinky_meta_l", true], ["finger_index_L", false], ["hand_L_env", false], ["spine_3", false],
  ])("%s is a hand or arm bone: %s", (name, expected) => {
    expect(isHandBone(name as string)).toBe(expected);
  });

  it("hulls each hand bone's dominant vertices in that bone's frame and follows the bone", () => {
    const { root, bones } = skinnedModel([
      ...cube([1, 0, 0], 1, 0.9),
      ...cube([0, 2, 0], 3, 0.9), // the spine is no hand
      ...cube([0, -2, 0], 2, 0.3), // too weak a weight to count
      ...cube([3, 0, 0], 4, 0.8).slice(0, 3), // three points make no hull
    ]);
    const colliders = handColliders(root);
    expect(colliders.map((collider) => collider.space.name)).toEqual(["hand_L"]);
    expect(colliders[0].triangleCount).toBe(12);
    expect(handColliders(root)).toBe(colliders);
    // The cube sits around the hand bone's origin in its own frame, wherever the bone goes.
    bones[1].position.set(5, 5, 5);
    root.updateMatrixWorld(true);
    expect(colliders[0].contact(new Vector3(0, 0, 0.15), 0.1)?.normal.toArray()).toEqual([0, 0, 1]);
    expect(colliders[0].contact(new Vector3(0, 0, 0.5), 0.1)).toBeNull();
  });
});
