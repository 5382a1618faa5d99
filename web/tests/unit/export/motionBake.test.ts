import { afterEach, describe, expect, it, vi } from "vitest";
import { AnimationClip, Group, NumberKeyframeTrack, Quaternion, Vector3, VectorKeyframeTrack } from "three";
import { CharmSwing } from "../../../src/viewer/charms/charmSwing";
import { motionGroupOf } from "../../../src/viewer/export/accessoryMotion";
import { bakeAccessoryMotion } from "../../../src/viewer/export/motionBake";
import { nextTask } from "../../../src/viewer/export/taskSlices";

/** A weapon node carrying one charm mount, as the accessory assembly builds it. */
function charmRig() {
  const root = new Group();
  const weapon = new Group();
  weapon.name = "weapon";
  root.add(weapon);
  const group = new Group();
  group.userData.studioAccessory = true;
  weapon.add(group);
  const mount = new Group();
  mount.userData.charmSlot = 0;
  const eyelet = new Group();
  eyelet.name = "Charm eyelet";
  const swinging = new Group();
  swinging.name = "Charm 1 - Lucky";
  mount.add(eyelet, swinging);
  group.add(mount);
  const swing = new CharmSwing(swinging, { shape: [{ center: new Vector3(0, -0.03, 0), radius: 0.01 }] });
  return { root, weapon, group, swinging, swing };
}

// The weapon darts sideways in the first half second, then stays.
const dart = () => new AnimationClip("Dart", 1, [new VectorKeyframeTrack("weapon.position", [0, 0.5, 1], [0, 0, 0, 0.3, 0, 0, 0.3, 0, 0])]);

afterEach(() => vi.restoreAllMocks());

describe("accessory motion bake", () => {
  it("records the charm's swing at 60 samples per second and leaves the rig at rest", async () => {
    const { root, group, swinging, swing } = charmRig();
    const clip = dart();
    const baked = await bakeAccessoryMotion(root, clip, [motionGroupOf({ group, swings: [swing], charmModels: [] })]);
    expect(baked.name).toBe("Dart");
    expect(baked.duration).toBe(1);
    const own = baked.tracks.filter((track) => track.name.startsWith(`${swinging.uuid}.`)).map((track) => track.name.split(".")[1]);
    expect(own.sort()).toEqual(["position", "quaternion", "scale"]);
    const rotation = baked.tracks.find((track) => track.name === `${swinging.uuid}.quaternion`)!;
    expect(rotation.times.length).toBe(61);
    expect(rotation.times[60]).toBe(1);
    // Hanging still at the start; swung away from straight down once the mount has moved.
    const angles = Array.from({ length: 61 }, (_, index) => new Quaternion().fromArray(rotation.values, index * 4).angleTo(new Quaternion()));
    expect(angles[0]).toBeLessThan(1e-6);
    expect(Math.max(...angles)).toBeGreaterThan(0.05);
    // The bake ends with the clip stopped at its start and the swing settled again.
    expect(root.getObjectByName("weapon")!.position.x).toBe(0);
    expect(swinging.quaternion.angleTo(new Quaternion())).toBeLessThan(1e-6);
  });

  it("follows surface attachments as anchors, and leaves a clip without moving parts unchanged", async () => {
    const { root, group } = charmRig();
    const attachment = new Group();
    attachment.name = "Surface attachment";
    group.add(attachment);
    const motion = motionGroupOf({ group, swings: [], charmModels: [] });
    expect(motion.anchors).toEqual([attachment]);
    const clip = dart();
    const still = new Group();
    expect(await bakeAccessoryMotion(root, clip, [motionGroupOf({ group: still, swings: [], charmModels: [] })])).toBe(clip);
  });

  it("gives the event loop a turn between charm updates once a slice has run its share", async () => {
    // Three charms whose every update takes 7 ms of a fake clock; the event loop's turns are counted.
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    let turn = 0;
    const stepsPerTurn = new Map<number, number>();
    const slow = { reset: () => {}, update: () => {
      clock += 7;
      stepsPerTurn.set(turn, (stepsPerTurn.get(turn) ?? 0) + 1);
      return true;
    } } as unknown as CharmSwing;
    const { root, group } = charmRig();
    let baking = true;
    const heartbeat = (async () => {
      while (baking) {
        turn += 1;
        await nextTask();
      }
    })();
    const clip = new AnimationClip("Short", 0.1, [new NumberKeyframeTrack("weapon.visible", [0], [1])]);
    await bakeAccessoryMotion(root, clip, [motionGroupOf({ group, swings: [slow, slow, slow], charmModels: [] })]);
    baking = false;
    await heartbeat;
    // Two 7 ms updates pass the 12 ms share; a sample alone holds six.
    expect(Math.max(...stepsPerTurn.values())).toBe(2);
  });

  it("stops at the first sample after an abort", async () => {
    const { root, group, swing } = charmRig();
    const controller = new AbortController();
    controller.abort();
    const clip = new AnimationClip("Long", 10, [new NumberKeyframeTrack("weapon.visible", [0], [1])]);
    await expect(bakeAccessoryMotion(root, clip, [motionGroupOf({ group, swings: [swing], charmModels: [] })], controller.signal)).rejects.toThrow(/Aborted/);
  });
});
