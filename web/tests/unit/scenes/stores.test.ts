import { describe, expect, it } from "vitest";
import { ITEM_COPIES_KEY, itemCopyOperations, readItemCopies } from "../../../src/main/favorites/itemCopyStore";
import { SCENES_KEY } from "../../../src/model/scenes/sceneDocument";
import { INVALID_SCENE, SCENE_MISSING, readScenes, sceneOperations } from "../../../src/main/scenes/sceneStore";
import { counter, FakeStorage } from "../loadouts/fakeStorage";
import { actor, clip, scene } from "./sceneFixtures";

describe("scenes store", () => {
  it("saves to the front, replaces by id, duplicates after the source and removes", () => {
    const storage = new FakeStorage();
    const store = sceneOperations(storage, () => {}, counter("copy"));
    store.save(scene([], { id: "a", name: "Street" }));
    store.save(scene([], { id: "b", name: "Roof" }));
    store.save(scene([actor([clip("x", 0, 2)])], { id: "a", name: "Street" }));
    expect(readScenes(storage).map((entry) => entry.id)).toEqual(["a", "b"]);
    store.duplicate("a");
    expect(readScenes(storage).map((entry) => [entry.id, entry.name])).toEqual([["a", "Street"], ["copy-1", "Street (2)"], ["b", "Roof"]]);
    store.remove("a");
    expect(readScenes(storage).map((entry) => entry.id)).toEqual(["copy-1", "b"]);
    expect(() => store.duplicate("a")).toThrow(SCENE_MISSING);
  });

  it("refuses an invalid scene and a full storage without changing what is stored", () => {
    const storage = new FakeStorage();
    const store = sceneOperations(storage, () => {});
    store.save(scene([], { id: "a" }));
    const before = storage.getItem(SCENES_KEY);
    expect(() => store.save(scene([], { id: "b", duration: 0 }))).toThrow(INVALID_SCENE);
    storage.full = true;
    expect(() => store.save(scene([], { id: "c" }))).toThrow();
    expect(storage.getItem(SCENES_KEY)).toBe(before);
  });

  it("lists only stored scenes that pass validation", () => {
    const storage = new FakeStorage();
    storage.setItem(SCENES_KEY, JSON.stringify([scene([]), { ...scene([]), id: "" }, 5]));
    expect(readScenes(storage)).toHaveLength(1);
  });
});

describe("item copies", () => {
  const finish = { seed: 1, float: 0.2 };
  it("numbers copies one above the highest remaining of the same item", () => {
    const storage = new FakeStorage();
    const store = itemCopyOperations(storage, () => {}, counter());
    store.add("skin-ak", { finish });
    store.add("skin-ak", { finish });
    store.add("skin-m4", { finish });
    expect(store.remove("id-2")).toBe(true);
    store.add("skin-ak", { finish });
    expect(readItemCopies(storage).map((copy) => [copy.itemId, copy.number])).toEqual([["skin-ak", 1], ["skin-m4", 1], ["skin-ak", 2]]);
  });

  it("edits only the finish, accessories and pet animation", () => {
    const storage = new FakeStorage();
    const store = itemCopyOperations(storage, () => {}, counter());
    store.add("pet-2", { finish });
    expect(store.edit("id-1", { id: "x", itemId: "y", number: 9, finish: { seed: 5, float: 0.5 }, petAnimation: "wave" } as never)).toBe(true);
    expect(readItemCopies(storage)[0]).toEqual({ id: "id-1", itemId: "pet-2", number: 1, finish: { seed: 5, float: 0.5 }, petAnimation: "wave" });
    expect(store.edit("missing", { finish })).toBe(false);
  });

  it("answers false on a full storage and drops invalid elements", () => {
    const storage = new FakeStorage();
    storage.setItem(ITEM_COPIES_KEY, JSON.stringify([{ id: "a", itemId: "b", number: 1.5, finish }, { id: "a", itemId: "b", number: 1, finish }]));
    expect(readItemCopies(storage)).toHaveLength(1);
    storage.full = true;
    expect(itemCopyOperations(storage, () => {}).add("b", { finish })).toBe(false);
    expect(readItemCopies(storage)).toHaveLength(1);
  });
});
