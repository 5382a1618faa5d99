import { describe, expect, it } from "vitest";
import {
  AnimationClip, Bone, BoxGeometry, BufferGeometry, Float32BufferAttribute, Group, Mesh, MeshStandardMaterial, QuaternionKeyframeTrack, Skeleton, SkinnedMesh,
  Uint16BufferAttribute, Vector3,
} from "three";
import { attachShoulderPet, NO_SHOULDER, type ShoulderPetLoaders } from "../../../src/viewer/pets/attachShoulderPet";
import { SHOULDER_CLIP_MISMATCH, SHOULDER_CLIP_MISSING, findShoulderClip } from "../../../src/viewer/pets/shoulderClip";
import { shoulderStep } from "../../../src/viewer/pets/shoulderStep";

const SHOULDER_Y = 1.5;
const LOCAL = { server: null, clientOnly: false } as never;

/** An agent whose spine points up, with a flat shoulder at y 1.5 skinned to the left clavicle. */
function agentFixture(bones = ["spine_3", "clavicle_L", "arm_upper_L"]) {
  const agent = new Group();
  const joints = bones.map((name) => Object.assign(new Bone(), { name }));
  for (const joint of joints) agent.add(joint);
  joints.find((joint) => joint.name === "spine_3")?.position.set(0, 1.3, 0);
  joints.find((joint) => joint.name === "spine_3")?.rotation.set(0, 0, Math.PI / 2);
  for (const name of ["clavicle_L", "arm_upper_L"]) joints.find((joint) => joint.name === name)?.position.set(0.2, 1.45, 0);
  const quad = [0.1, SHOULDER_Y, -0.2, 0.3, SHOULDER_Y, -0.2, 0.3, SHOULDER_Y, 0.2, 0.1, SHOULDER_Y, 0.2];
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new Float32BufferAttribute(quad, 3));
  geometry.setIndex([0, 2, 1, 0, 3, 2]);
  const clavicle = Math.max(0, bones.indexOf("clavicle_L"));
  geometry.setAttribute("skinIndex", new Uint16BufferAttribute(Array.from({ length: 4 }, () => [clavicle, 0, 0, 0]).flat(), 4));
  geometry.setAttribute("skinWeight", new Float32BufferAttribute(Array.from({ length: 4 }, () => [1, 0, 0, 0]).flat(), 4));
  const skin = new SkinnedMesh(geometry, new MeshStandardMaterial());
  agent.add(skin);
  agent.updateMatrixWorld(true);
  skin.bind(new Skeleton(joints));
  return agent;
}

function petFixture(clipName: string | null, trackNode = "body"): ShoulderPetLoaders {
  return {
    loadPet: async () => {
      const scene = new Group();
      const body = new Mesh(new BoxGeometry(0.05, 0.05, 0.05), new MeshStandardMaterial({ name: "chicken_white" }));
      body.name = "body";
      body.position.y = 0.04;
      const feet = ["foot_L", "foot_R"].map((name) => Object.assign(new Group(), { name }));
      feet[0].position.set(0.03, 0, 0);
      feet[1].position.set(-0.03, 0, 0);
      scene.add(body, ...feet);
      const track = new QuaternionKeyframeTrack(`${trackNode}.quaternion`, [0, 1], [0, 0, 0, 1, 0, 0.2, 0, 0.98]);
      return { scene, animations: clipName ? [new AnimationClip(clipName, 1, [track])] : [] };
    },
    carriedClip: async () => null,
  };
}

describe("shoulder pet", () => {
  it("finds the shoulder idle by the end of its name", () => {
    const clips = ["chick_idle01", "x_chick_shoulder_01", "anims\\chicken\\chick_shoulder_01"].map((name) => new AnimationClip(name, 1, []));
    expect(findShoulderClip(clips)?.name).toBe("anims\\chicken\\chick_shoulder_01");
  });

  it.each([
    { name: "an agent without the shoulder bones", agent: () => agentFixture(["spine_3", "clavicle_L"]), pet: petFixture("chick_shoulder_01"), error: NO_SHOULDER },
    { name: "a pet without any shoulder idle", agent: () => agentFixture(), pet: petFixture(null), error: SHOULDER_CLIP_MISSING },
    { name: "a shoulder idle for other nodes", agent: () => agentFixture(), pet: petFixture("chick_shoulder_01", "wing"), error: SHOULDER_CLIP_MISMATCH },
  ])("refuses $name", async ({ agent, pet, error }) => {
    const shown = agent();
    await expect(attachShoulderPet(shown, "pet-3", LOCAL, pet)).rejects.toThrow(error);
    expect(shown.getObjectByName("Shoulder pet")).toBeUndefined();
  });

  it("hangs under the left clavicle with its feet on the shoulder", async () => {
    const agent = agentFixture();
    const pet = await attachShoulderPet(agent, "pet-3", LOCAL, petFixture("anims/chick_shoulder_01"));
    expect(pet.anchor.name).toBe("Shoulder pet");
    expect(pet.anchor.parent?.name).toBe("clavicle_L");
    expect(pet.clip.name).toBe("Shoulder idle");
    expect(pet.anchor.scale.x).toBeCloseTo(0.86);
    expect(pet.model.getObjectByName("ShoulderPet_body")).toBeDefined();
    pet.update(0.5);
    // The lowered foot points rest 0.001 above the surface; the foot nodes sit 0.008 × 0.86 higher.
    for (const name of ["ShoulderPet_foot_L", "ShoulderPet_foot_R"]) {
      const foot = new Vector3().setFromMatrixPosition(agent.getObjectByName(name)!.matrixWorld);
      expect(foot.y).toBeCloseTo(SHOULDER_Y + 0.001 + 0.008 * 0.86, 4);
    }
    pet.release();
    expect(agent.getObjectByName("Shoulder pet")).toBeUndefined();
  });

  it.each([
    { name: "runs with the view", delta: 0.016, hold: {}, step: 0.016 },
    { name: "caps a long frame", delta: 0.4, hold: {}, step: 0.05 },
    { name: "holds while the whole view is paused", delta: 0.016, hold: { viewPaused: true }, step: 0 },
    { name: "holds while the agent is paused", delta: 0.016, hold: { agentPaused: true }, step: 0 },
    { name: "holds under reduced motion", delta: 0.016, hold: { reduced: true }, step: 0 },
    { name: "ignores a broken clock", delta: Number.NaN, hold: {}, step: 0 },
  ])("$name", ({ delta, hold, step }) => {
    expect(shoulderStep(delta, { viewPaused: false, agentPaused: false, reduced: false, ...hold })).toBe(step);
  });
});
