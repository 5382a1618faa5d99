import { describe, expect, it } from "vitest";
import { actorClips, newScene, newSceneActor, normalizeActorClips, upgradeScene } from "../../../src/model/scenes/sceneDocument";
import { isValidScene } from "../../../src/main/scenes/sceneValidation";
import {
  clipLocalTime, clipLoopMarks, clipMoveBounds, clipTrimBounds, clipWeightsAt, splitClip,
} from "../../../src/model/scenes/timeline";
import { counter } from "../loadouts/fakeStorage";
import { actor, clip, loadout, scene } from "./sceneFixtures";

describe("scene document", () => {
  it("builds new scenes and actors and upgrades them to clip tracks", () => {
    const ids = counter();
    const document = newScene(ids);
    expect(document).toEqual({ version: 1, id: "id-1", name: "Untitled scene", duration: 12, actors: [] });
    const added = newSceneActor(loadout(), 2, ids);
    expect(added).toMatchObject({ id: "id-2", position: [2.3, 0, 0], start: 0, trim: 0, length: 12, speed: 1, loop: true });
    expect(added.loadout).not.toBe(loadout());
    const v1 = { ...document, actors: [added] };
    expect(isValidScene(v1)).toBe(true);
    const upgraded = upgradeScene(v1);
    expect(upgraded.version).toBe(2);
    expect(upgraded.actors[0].clips).toEqual([{ ...actorClips(added)[0], id: "id-2:first" }]);
    expect(isValidScene(upgraded)).toBe(true);
  });

  it("sorts clips and takes the actor timing from the first; an empty track gets the minimum", () => {
    const later = clip("b", 5, 2, { animation: { source: "preset", clip: "walk", label: "Walk", loop: false }, speed: 2 });
    const normalized = normalizeActorClips(actor([]), [later, clip("a", 1, 2)]);
    expect(normalized.clips!.map((entry) => entry.id)).toEqual(["a", "b"]);
    expect(normalized.loadout.animation.clip).toBe("clip_a");
    expect(normalizeActorClips(actor([clip("a", 1, 2)]), [])).toMatchObject({ clips: [], start: 0, length: 0.1, loop: false });
  });
});

describe("scene validity", () => {
  const valid = scene([actor([clip("a", 0, 4), clip("b", 3, 4), clip("c", 7, 4)])]);
  it.each([
    { name: "valid", change: () => valid, ok: true },
    { name: "version 1 with clips", change: () => ({ ...valid, version: 1 }), ok: false },
    { name: "version 2 actor without clips", change: () => scene([{ ...actor([]), clips: undefined }]), ok: false },
    { name: "version 2 actor with an empty track", change: () => scene([actor([])]), ok: true },
    { name: "blank name", change: () => ({ ...valid, name: "  " }), ok: false },
    { name: "control character in id", change: () => ({ ...valid, id: "a\u0007" }), ok: false },
    { name: "equal starts", change: () => scene([actor([clip("a", 1, 4), clip("b", 1, 5)])]), ok: false },
    { name: "ends out of order", change: () => scene([actor([clip("a", 1, 4), clip("b", 2, 2)])]), ok: false },
    { name: "non-neighbour overlap", change: () => scene([actor([clip("a", 0, 4), clip("b", 1, 4), clip("c", 3.9, 4)])]), ok: false },
    { name: "third clip within the allowance", change: () => scene([actor([clip("a", 0, 4), clip("b", 1, 4), clip("c", 4 - 0.0000005, 4)])]), ok: true },
    { name: "end within the allowance", change: () => scene([actor([clip("a", 0, 12.0000005)])]), ok: true },
    { name: "end past the allowance", change: () => scene([actor([clip("a", 0, 12.00001)])]), ok: false },
    { name: "duplicate clip ids", change: () => scene([actor([clip("a", 0, 2), clip("a", 3, 2)])]), ok: false },
    { name: "seven actors", change: () => scene(Array.from({ length: 7 }, (_, index) => actor([clip("a", 0, 2)], `actor-${index}`))), ok: false },
    { name: "actor timing differs from the first clip", change: () => scene([{ ...actor([clip("a", 0, 2)]), length: 3 }]), ok: false },
    { name: "loadout animation differs from the first clip", change: () => scene([{ ...actor([clip("a", 0, 2)]), loadout: loadout() }]), ok: false },
    { name: "blend longer than the clip", change: () => scene([actor([clip("a", 0, 1, { blend: 1.5 })])]), ok: false },
    { name: "loopFrom past the trim", change: () => scene([actor([clip("a", 0, 1, { trim: 0.5, loopFrom: 0.6 })])]), ok: false },
    { name: "weapon finish without seed", change: () => scene([{ ...actor([clip("a", 0, 2)]), loadout: { ...loadout({ animation: clip("a", 0, 2).animation }), weapon: { itemId: "w", name: "W", finish: { float: 0.1 } } } }] as never), ok: false },
  ])("$name: $ok", ({ change, ok }) => {
    expect(isValidScene(change())).toBe(ok);
  });
});

describe("timeline", () => {
  it("plays a looping clip from its trim, then from loopFrom; a non-looping one holds its end", () => {
    const looping = clip("a", 0, 10, { trim: 1, loopFrom: 0.5 });
    expect([0, 1, 1.999, 2, 3, 4.5].map((t) => Number(clipLocalTime(looping, t, 3).toFixed(3)))).toEqual([1, 2, 2.999, 0.5, 1.5, 0.5]);
    const once = clip("b", 0, 10, { loop: false, trim: 1 });
    expect(clipLocalTime(once, 8, 3)).toBe(3);
    expect(clipLocalTime(once, 1, 0)).toBe(0);
  });

  it("freezes a non-overlapping predecessor while the next clip blends in", () => {
    const first = clip("a", 0, 2, { loop: false });
    const second = clip("b", 3, 2, { blend: 0.25 });
    const durations = new Map([["library:clip_a", 5], ["library:clip_b", 5]]);
    const halfway = clipWeightsAt(actor([first, second]), 3.125, durations);
    expect(halfway).toEqual([
      { clipId: "a", key: "library:clip_a", time: 2, weight: 0.5 },
      { clipId: "b", key: "library:clip_b", time: 0.125, weight: 0.5 },
    ]);
    const after = clipWeightsAt(actor([first, second]), 3.3, durations);
    expect(after).toMatchObject([{ clipId: "b", weight: 1 }]);
    expect(after[0].time).toBeCloseTo(0.3);
    // Before the first start the first clip plays alone.
    expect(clipWeightsAt(actor([clip("a", 1, 2)]), 0, durations)[0]).toMatchObject({ clipId: "a", weight: 1 });
  });

  it("blends overlapping neighbours over the overlap at their own times", () => {
    const weights = clipWeightsAt(actor([clip("a", 0, 4), clip("b", 3, 4)]), 3.25, new Map([["library:clip_a", 10], ["library:clip_b", 10]]));
    expect(weights.map((entry) => [entry.clipId, entry.time])).toEqual([["a", 3.25], ["b", 0.25]]);
    expect(weights[1].weight).toBeCloseTo(0.15625);
  });

  it("bounds moves by the neighbours and trims by the source", () => {
    const clips = [clip("a", 0, 4), clip("b", 5, 2, { trim: 1, speed: 2 }), clip("c", 8, 2)];
    const bounds = clipMoveBounds(actor(clips), "b", 12);
    expect(bounds.min).toBeCloseTo(2.001);
    expect(bounds.max).toBeCloseTo(7.999);
    expect(() => clipMoveBounds(actor(clips), "zz", 12)).toThrow("Unknown animation clip.");
    const trim = clipTrimBounds(clips, 1, 12, 3);
    // The start stops where the source begins: start − trim ÷ speed.
    expect(trim.start.min).toBeCloseTo(4.5);
    expect(trim.start.max).toBeCloseTo(6.9);
    expect(trim.end.max).toBeCloseTo(9.999);
    const once = [clip("a", 0, 1, { loop: false, trim: 1 })];
    expect(clipTrimBounds(once, 0, 12, 3).end.max).toBe(2);
  });

  it("splits only away from the edges", () => {
    const source = clip("a", 1, 4, { trim: 0.5, blend: 0.3 });
    expect(splitClip(source, 1.05, "b", 3)).toBeNull();
    expect(splitClip(source, 4.95, "b", 3)).toBeNull();
    expect(splitClip(source, 3, "b", 0)).toBeNull();
    const [first, second] = splitClip(source, 3, "b", 3)!;
    expect(first).toMatchObject({ id: "a", start: 1, length: 2, blend: 0.3 });
    expect(second).toMatchObject({ id: "b", start: 3, length: 2, trim: 2.5, loopFrom: 0.5, blend: 0 });
    expect(splitClip({ ...source, loop: false, loopFrom: 0.2 }, 3, "b", 3)![1].loopFrom).toBeUndefined();
  });

  it("marks loop seams as percentages of the clip", () => {
    expect(clipLoopMarks(clip("a", 0, 10, { trim: 1, loopFrom: 0.5 }), 3)).toEqual({ first: 20, period: 25 });
    expect(clipLoopMarks(clip("a", 0, 2, { trim: 1 }), 3)).toBeNull();
    expect(clipLoopMarks(clip("a", 0, 10, { loop: false }), 3)).toBeNull();
  });
});
