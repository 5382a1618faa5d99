import { describe, expect, it } from "vitest";
import { actorAssetKey } from "../../../src/main/scenes/preparedActors";
import { newScene, type SceneDocument } from "../../../src/model/scenes/sceneDocument";
import { addActor, canAddClip, dragClip, duplicateActor, latestClipEnd, patchActor, setActorClips } from "../../../src/main/scenes/sceneEdits";
import { beginGesture, emptyHistory, endGesture, recordEdit, undoEdit, UNDO_LIMIT } from "../../../src/main/scenes/sceneHistory";
import { isValidScene } from "../../../src/main/scenes/sceneValidation";
import { counter } from "../loadouts/fakeStorage";
import { actor, clip, loadout, scene } from "./sceneFixtures";

const source = { server: null, clientOnly: false };

describe("scene edits", () => {
  it("adds at most six actors, each as long as the scene, and duplicates below six", () => {
    const ids = counter();
    let document = newScene(ids);
    for (let index = 0; index < 7; index += 1) document = addActor(document, loadout(), ids);
    expect(document.actors).toHaveLength(6);
    expect(document.version).toBe(2);
    expect(document.actors[5]).toMatchObject({ position: [5.75, 0, 0], length: 12 });
    expect(isValidScene(document)).toBe(true);
    expect(duplicateActor(document, document.actors[0].id, ids)).toBe(document);
    const five = { ...document, actors: document.actors.slice(0, 5) };
    const copied = duplicateActor(five, five.actors[4].id, ids);
    expect(copied.actors[5].position[0]).toBeCloseTo(5.75);
  });

  it("grows the scene to the latest clip end but never shrinks it", () => {
    const document = scene([actor([clip("a", 0, 4)])]);
    const longer = setActorClips(document, "actor-1", [clip("a", 0, 4), clip("b", 10, 5)]);
    expect(longer.duration).toBe(15);
    expect(latestClipEnd(longer)).toBe(15);
    expect(setActorClips(document, "actor-1", [clip("a", 0, 2)]).duration).toBe(12);
  });

  it("stops a start drag where the source begins and keeps every drag valid", () => {
    const track = actor([clip("a", 0, 2), clip("b", 4, 3, { trim: 1, speed: 2, loop: false })]);
    const clips = dragClip(track, 1, "start", -10, 12, 5);
    expect(clips[1].start).toBeCloseTo(3.5);
    expect(clips[1].trim).toBeCloseTo(0);
    for (const [part, dt] of [["body", -50], ["body", 50], ["end", 50], ["end", -50], ["start", 50]] as const) {
      const moved = setActorClips(scene([track]), "actor-1", dragClip(track, 1, part, dt, 12, 5));
      expect(isValidScene(moved), `${part} ${dt}`).toBe(true);
    }
  });

  it("stops adding clips at twelve or past 119.9 s", () => {
    expect(canAddClip(actor([clip("a", 0, 2)]))).toBe(true);
    expect(canAddClip(actor(Array.from({ length: 12 }, (_, index) => clip(`c${index}`, index, 1))))).toBe(false);
    expect(canAddClip(actor([clip("a", 110, 9.95)]))).toBe(false);
  });

  it("keeps the prepared model when only place, timing or colour change", () => {
    const base = actor([clip("a", 0, 2)]);
    const key = actorAssetKey(base, source);
    expect(actorAssetKey({ ...base, position: [3, 0, 1], loadout: { ...base.loadout, color: "#000000" } }, source)).toBe(key);
    expect(actorAssetKey({ ...base, clips: [clip("a", 1, 3)] }, source)).toBe(key);
    expect(actorAssetKey({ ...base, clips: [clip("z", 1, 3)] }, source)).not.toBe(key);
    expect(actorAssetKey({ ...base, loadout: { ...base.loadout, gloves: { itemId: "g", name: "G", finish: { seed: 1, float: 0.1 } } } }, source)).not.toBe(key);
  });
});

describe("scene undo", () => {
  const first = scene([actor([clip("a", 0, 2)])]);

  it("restores the document from before a whole gesture in one step", () => {
    let history = beginGesture(emptyHistory(), first);
    let current: SceneDocument = first;
    for (let step = 1; step <= 20; step += 1) {
      const next = patchActor(current, "actor-1", { position: [step, 0, 0] });
      history = recordEdit(history, current, next) ?? history;
      current = next;
    }
    history = endGesture(history, current);
    expect(history.past).toHaveLength(1);
    expect(undoEdit(history)?.document).toBe(first);
  });

  it("ignores edits that change nothing, keeps 80 documents and refuses undo during a gesture", () => {
    expect(recordEdit(emptyHistory(), first, structuredClone(first))).toBeNull();
    let history = emptyHistory();
    let current = first;
    for (let step = 0; step < UNDO_LIMIT + 5; step += 1) {
      const next = patchActor(current, "actor-1", { position: [step + 1, 0, 0] });
      history = recordEdit(history, current, next)!;
      current = next;
    }
    expect(history.past).toHaveLength(UNDO_LIMIT);
    expect(undoEdit(beginGesture(history, current))).toBeNull();
    expect(endGesture(beginGesture(history, current), current).past).toHaveLength(UNDO_LIMIT);
  });
});
