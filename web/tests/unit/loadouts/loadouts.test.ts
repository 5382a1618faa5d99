import { describe, expect, it } from "vitest";
import { canonicalJson } from "../../../src/main/loadouts/canonicalJson";
import { loadoutFingerprint, matchingLoadouts, normalizeLoadoutAccessories } from "../../../src/main/loadouts/fingerprint";
import { derivedColor, loadoutColor, LOADOUT_PALETTE } from "../../../src/model/loadouts/loadoutColor";
import { cutText, uniqueName } from "../../../src/main/loadouts/loadoutNames";
import { LOADOUTS_KEY, readLoadout, type AgentLoadout, type UnsavedLoadout } from "../../../src/model/loadouts/loadoutRecord";
import {
  LOADOUT_MISSING, WEAPON_CHANGED, WEAPON_REQUIRED, loadoutOperations, readLoadouts,
} from "../../../src/main/loadouts/loadoutStore";
import { touchesKey } from "../../../src/main/loadouts/storedList";
import { counter, FakeStorage } from "./fakeStorage";

export function unsaved(overrides: Partial<UnsavedLoadout> = {}): UnsavedLoadout {
  return {
    agentId: "agent-1",
    agentName: "Agent One",
    weapon: { itemId: "skin-ak", name: "AK-47 · Redline", finish: { seed: 7, float: 0.12 } },
    gloves: null,
    animation: { source: "preset", clip: "idle", label: "Idle", loop: true },
    ...overrides,
  };
}

const saved = (id: string, name: string, overrides: Partial<UnsavedLoadout> = {}): AgentLoadout => ({ ...unsaved(overrides), id, name });

describe("loadout names", () => {
  it.each([
    { taken: ["night  ops"], wanted: "Night Ops", result: "Night Ops (2)" },
    { taken: ["night  ops", "NIGHT OPS (2)"], wanted: "Night Ops", result: "Night Ops (3)" },
    { taken: [], wanted: "  Night Ops  ", result: "Night Ops" },
    { taken: ["x".repeat(80)], wanted: "x".repeat(80), result: `${"x".repeat(76)} (2)` },
    { taken: ["ｎｉｇｈｔ"], wanted: "night", result: "night (2)" },
  ])("$wanted with $taken taken is $result", ({ taken, wanted, result }) => {
    expect(uniqueName(taken.map((name) => ({ name })), wanted)).toBe(result);
  });

  it("never cuts between the halves of an emoji", () => {
    const name = `${"x".repeat(75)}😀abc`;
    const unique = uniqueName([{ name }], name);
    expect(unique).toBe(`${"x".repeat(75)} (2)`);
    expect(cutText(`ab😀`, 3)).toBe("ab");
  });
});

describe("loadout colour and fingerprint", () => {
  it("derives one stable palette colour per id and keeps a valid own colour", () => {
    expect(derivedColor("")).toBe(LOADOUT_PALETTE[0]);
    // "ab": 97 × 31 + 98 = 3105, 3105 mod 6 = 3.
    expect(derivedColor("ab")).toBe(LOADOUT_PALETTE[3]);
    expect(loadoutColor({ id: "ab" })).toBe(loadoutColor({ id: "ab" }));
    expect(loadoutColor({ id: "ab", color: "#ABCDEF" })).toBe("#ABCDEF");
    expect(loadoutColor({ id: "ab", color: "red" })).toBe(LOADOUT_PALETTE[3]);
  });

  it("sorts keys with a fixed collator and drops undefined members", () => {
    expect(canonicalJson({ b: 1, a: [{ d: undefined, c: 2 }], B: null })).toBe('{"a":[{"c":2}],"b":1,"B":null}');
  });

  it("ignores labels, names, colours and equipment but not the clip", () => {
    const base = loadoutFingerprint(unsaved());
    expect(loadoutFingerprint(unsaved({ animation: { source: "preset", clip: "idle", label: "Standing", loop: true, equipment: { kind: "empty" } } }))).toBe(base);
    expect(loadoutFingerprint({ ...unsaved(), color: "#000000", agentName: "Other", shoulderPet: "" })).toBe(base);
    expect(loadoutFingerprint(unsaved({ animation: { source: "preset", clip: "walk", label: "Idle", loop: true } }))).not.toBe(base);
    expect(loadoutFingerprint(unsaved({ agentCosmetics: { stickers: [], charms: [null], nameTag: "" } }))).toBe(base);
  });

  it("gives accessory records exactly five slots of each kind", () => {
    const record = normalizeLoadoutAccessories({ stickers: [{ id: "sticker-1" }] });
    expect(record.stickers).toHaveLength(5);
    expect(record.charms).toEqual([null, null, null, null, null]);
  });

  it("matches by name first, then by content", () => {
    const list = [saved("a", "Other", { agentId: "agent-2" }), saved("b", "Same content"), saved("c", "night  OPS", { agentId: "agent-3" })];
    expect(matchingLoadouts(list, unsaved(), "Night Ops").map((loadout) => loadout.id)).toEqual(["c", "b"]);
  });
});

describe("stored loadouts", () => {
  it.each([
    { name: "valid", entry: saved("a", "A"), listed: true },
    { name: "weapon finish without seed", entry: { ...saved("a", "A"), weapon: { itemId: "w", name: "W", finish: { float: 0.1 } } }, listed: false },
    { name: "animation loop as text", entry: { ...saved("a", "A"), animation: { source: "preset", clip: "idle", label: "Idle", loop: "yes" } }, listed: false },
    { name: "missing gloves", entry: { ...saved("a", "A"), gloves: undefined }, listed: false },
  ])("$name listed: $listed", ({ entry, listed }) => {
    const storage = new FakeStorage();
    storage.setItem(LOADOUTS_KEY, JSON.stringify([entry]));
    expect(readLoadouts(storage)).toHaveLength(listed ? 1 : 0);
  });

  it("lists an element without a colour or equipment of the wrong form", () => {
    const entry = { ...saved("a", "A"), color: "#12345", animation: { ...unsaved().animation, equipment: { kind: "family", family: "bow" } } };
    const read = readLoadout(entry)!;
    expect(read.color).toBeUndefined();
    expect(read.animation.equipment).toBeUndefined();
  });

  it.each(["{", "{}", "null", '"x"'])("reads %s as an empty list", (raw) => {
    const storage = new FakeStorage();
    storage.setItem(LOADOUTS_KEY, raw);
    expect(readLoadouts(storage)).toEqual([]);
  });
});

describe("loadout operations", () => {
  function store() {
    const storage = new FakeStorage();
    const published: AgentLoadout[][] = [];
    const operations = loadoutOperations(storage, (list) => published.push(list), counter());
    return { storage, published, operations, stored: () => readLoadouts(storage) };
  }

  it("adds to the front, duplicates after the source and replaces in place", () => {
    const { operations, stored, published } = store();
    expect(operations.add(unsaved(), "Night Ops")).toBe("id-1");
    expect(operations.add(unsaved({ agentId: "agent-2" }), "Second")).toBe("id-2");
    expect(operations.duplicate("id-1")).toBe(true);
    expect(stored().map((loadout) => loadout.name)).toEqual(["Second", "Night Ops", "Night Ops (2)"]);
    expect(stored()[2].color).toBe(loadoutColor({ id: "id-1" }));
    expect(operations.setColor("id-2", "#00ff00")).toBe(true);
    expect(operations.replace("id-2", unsaved({ agentId: "agent-9", color: "#111111" }), "Renamed")).toBe(true);
    expect(stored()[0]).toMatchObject({ id: "id-2", name: "Renamed", agentId: "agent-9", color: "#00ff00" });
    expect(operations.remove("id-2")).toBe(true);
    expect(stored().map((loadout) => loadout.id)).toEqual(["id-1", "id-3"]);
    expect(published.at(-1)).toEqual(stored());
  });

  it("answers false and changes nothing when storage is full or the loadout is gone", () => {
    const { operations, storage, stored } = store();
    operations.add(unsaved(), "Night Ops");
    const before = storage.getItem(LOADOUTS_KEY);
    storage.full = true;
    expect(operations.add(unsaved(), "Other")).toBe(false);
    expect(operations.duplicate("id-1")).toBe(false);
    expect(operations.remove("id-1")).toBe(false);
    storage.full = false;
    expect(operations.setColor("id-1", "blue")).toBe(false);
    expect(operations.duplicate("missing")).toBe(false);
    expect(operations.replace("missing", unsaved(), "X")).toBe(false);
    expect(storage.getItem(LOADOUTS_KEY)).toBe(before);
    expect(stored()).toHaveLength(1);
  });

  it("sees another window's removal before duplicating", () => {
    const { operations, storage } = store();
    operations.add(unsaved(), "Night Ops");
    storage.setItem(LOADOUTS_KEY, "[]");
    expect(operations.duplicate("id-1")).toBe(false);
  });

  it("re-reads on a storage event for its key or a cleared storage", () => {
    expect(touchesKey({ key: LOADOUTS_KEY }, LOADOUTS_KEY)).toBe(true);
    expect(touchesKey({ key: null }, LOADOUTS_KEY)).toBe(true);
    expect(touchesKey({ key: "velmora.favorites" }, LOADOUTS_KEY)).toBe(false);
  });

  it("updates the weapon only from what the editor started with", () => {
    const { operations, storage, stored } = store();
    operations.add(unsaved(), "Night Ops");
    const expected = stored()[0].weapon;
    operations.updateWeapon("id-1", expected, { finish: { seed: 9, float: 0.2 } });
    expect(stored()[0].weapon).toMatchObject({ itemId: "skin-ak", name: "AK-47 · Redline", finish: { seed: 9, float: 0.2 } });
    expect(() => operations.updateWeapon("id-1", expected, { finish: { seed: 1, float: 0.1 } })).toThrow(WEAPON_CHANGED);
    expect(() => operations.updateWeapon("gone", expected, {})).toThrow(LOADOUT_MISSING);
    storage.full = true;
    expect(() => operations.updateWeapon("id-1", stored()[0].weapon, { finish: { seed: 1, float: 0.1 } })).toThrow(/quota/);
    storage.full = false;
    operations.add(unsaved({ weapon: null }), "Bare");
    expect(() => operations.updateWeapon("id-2", null, { finish: { seed: 1, float: 0.1 } })).toThrow(WEAPON_REQUIRED);
    operations.updateWeapon("id-2", null, { itemId: "skin-m4", name: "M4", finish: { seed: 1, float: 0.1 } });
    expect(stored()[0].weapon?.itemId).toBe("skin-m4");
  });
});
