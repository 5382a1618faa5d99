import { AnimationClip, Group, NumberKeyframeTrack, Object3D, QuaternionKeyframeTrack, VectorKeyframeTrack } from "three";
import { describe, expect, it } from "vitest";
import { aimAngles, EyeGaze, gazeCycle, scriptedGaze } from "../../../src/viewer/eyes/gaze";
import { flooredRoughness, roughnessFloor } from "../../../src/viewer/eyes/characterRoughness";
import { isPoseClip, lockRootMotion } from "../../../src/viewer/playback/clipEntry";
import { tracksForModel } from "../../../src/viewer/playback/loadLibraryClip";
import { clipErrorText } from "../../../src/viewer/playback/useLibraryClip";

const DEGREE = Math.PI / 180;
const walk = () => new AnimationClip("walk", 1, [new VectorKeyframeTrack("root_motion.position", [0, 0.5, 1], [1, 0, 2, 3, 0.5, 4, 5, 0, 6])]);

describe("root motion", () => {
  it("locks X and Z of walk and run on a copy, keeping Y", () => {
    const clip = walk();
    const locked = lockRootMotion("walk", clip);
    expect(locked).not.toBe(clip);
    expect([...locked.tracks[0].values]).toEqual([1, 0, 2, 1, 0.5, 2, 1, 0, 2]);
    expect([...clip.tracks[0].values]).toEqual([1, 0, 2, 3, 0.5, 4, 5, 0, 6]);
    expect(lockRootMotion("reload", clip)).toBe(clip);
  });

  it("treats single-key and zero-length clips as poses", () => {
    expect(isPoseClip(walk())).toBe(false);
    expect(isPoseClip(new AnimationClip("pose", 1, [new NumberKeyframeTrack("a.x", [0], [1]), new NumberKeyframeTrack("b.x", [0], [2])]))).toBe(true);
    expect(isPoseClip(new AnimationClip("pose", 0, [new NumberKeyframeTrack("a.x", [0, 0], [1, 2])]))).toBe(true);
  });
});

describe("library clips", () => {
  const model = new Group();
  const bone = new Object3D();
  bone.name = "pelvis";
  model.add(bone);

  it("keeps the clip whole when every track has a node, else a new clip of the kept ones", () => {
    const whole = new AnimationClip("clip", 2, [new NumberKeyframeTrack("pelvis.position[x]", [0, 1], [0, 1])]);
    expect(tracksForModel(whole, model)).toBe(whole);
    const mixed = new AnimationClip("clip", 2, [whole.tracks[0], new NumberKeyframeTrack("bolt.position[x]", [0, 1], [0, 1])]);
    const kept = tracksForModel(mixed, model);
    expect([kept?.name, kept?.duration, kept?.tracks.map((track) => track.name)]).toEqual(["clip", 2, ["pelvis.position[x]"]]);
    expect(tracksForModel(new AnimationClip("clip", 2, [mixed.tracks[1]]), model)).toBeNull();
  });

  it.each([
    ["Загрузка анимации отменена", "Загрузка анимации отменена"],
    [new Error("Сначала откройте агента"), "Сначала откройте агента"],
    [{ code: 1 }, "Не удалось загрузить анимацию."],
    [new Error(""), "Не удалось загрузить анимацию."],
  ])("error %j reads %s", (error, text) => {
    expect(clipErrorText(error)).toBe(text);
  });
});

describe("eye gaze", () => {
  it.each([
    [3, 3, 1],
    [30, 10, 3],
    [0, 0, 0],
  ])("a %s s clip has cycles of %s s", (duration, length, cycles) => {
    const cycle = gazeCycle(duration);
    expect(cycle.length).toBeCloseTo(length);
    if (cycles > 0) expect(duration / cycle.length).toBeCloseTo(cycles);
  });

  it("scales the look-around by smoothstep(0.5, 4, T)", () => {
    const t = (3 - 0.5) / 3.5;
    expect(gazeCycle(3).amplitude).toBeCloseTo(t * t * (3 - 2 * t));
    expect(scriptedGaze(0.25 * 3, 3).yaw).toBeCloseTo(9 * DEGREE * gazeCycle(3).amplitude);
    expect(scriptedGaze(0.25 * 10, 30).yaw).toBeCloseTo(9 * DEGREE);
    expect(scriptedGaze(Number.NaN, 30)).toEqual({ yaw: 0, pitch: 0 });
  });

  it("clamps the aim at a far-off target to 12° sideways and 7° up or down", () => {
    expect(aimAngles({ x: 1, y: 5, z: 0 }).yaw).toBeCloseTo(12 * DEGREE);
    expect(aimAngles({ x: 1, y: 0, z: -5 }).pitch).toBeCloseTo(-7 * DEGREE);
    expect(aimAngles({ x: 1, y: 0.05, z: 0 }).yaw).toBeCloseTo(Math.atan2(0.05, 1));
  });

  it("rests non-authored eyes in a clip that moves the eyes", () => {
    const model = new Group();
    const eyeball = new Object3D();
    eyeball.name = "eyeball_l";
    const pivot = new Object3D();
    pivot.name = "VelmoraIrisGaze_l";
    eyeball.add(pivot);
    model.add(eyeball);
    const gaze = EyeGaze(model);
    expect(gaze.pivots).toEqual([pivot]);
    gaze.sample(0.25 * 10, new AnimationClip("idle", 30, []));
    expect(pivot.quaternion.w).toBeLessThan(1);
    const moving = new AnimationClip("look", 30, [new QuaternionKeyframeTrack("eyeball_l.quaternion", [0, 1], [0, 0, 0, 1, 0, 0.1, 0, 0.995])]);
    gaze.sample(0.25 * 10, moving);
    expect(pivot.quaternion.w).toBe(1);
  });
});

describe("character roughness", () => {
  it.each([
    ["tm_phoenix_head", 0.64],
    ["CTM_SAS_hair_01", 0.64],
    ["tm_phoenix_head_gasmask", null],
    ["ctm_sas_upperbody", 0.61],
    ["tm_leet_pant", 0.61],
    ["ctm_sas_gloves", null],
    ["weapon_head", null],
  ])("%s has the floor %s", (name, floor) => {
    expect(roughnessFloor(name)).toBe(floor);
  });

  it("keeps a floor of 0.31 on metal skin", () => {
    expect(flooredRoughness(0.1, 0.8, 0.64)).toBeCloseTo(0.31);
    expect(flooredRoughness(0.1, 0, 0.64)).toBeCloseTo(0.64);
    expect(flooredRoughness(0.9, 0.8, 0.64)).toBeCloseTo(0.9);
  });
});
