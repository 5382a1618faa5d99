import { describe, expect, it } from "vitest";
import type { CatalogItem } from "../../../src/model/catalog/items";
import { WEAPON_CHANGED } from "../../../src/main/loadouts/loadoutStore";
import { resolveSavedLoadout, saveEditedWeapon, unsavedLoadout, weaponSaveMessage } from "../../../src/main/root/loadoutActions";

const english = (_ru: string, en: string) => en;
const item = (id: string, category: CatalogItem["category"], extra: Partial<CatalogItem> = {}): CatalogItem => ({
  id, name: id, originalName: id, category, defindex: 7, paintindex: 1, ...extra,
});
const byId = new Map<string, CatalogItem>([
  ["agent-1", item("agent-1", "agents", { defindex: undefined, paintindex: undefined, localProp: true })],
  ["skin-ak", item("skin-ak", "rifles", { subtitle: "Redline" })],
  ["gloves-1", item("gloves-1", "gloves")],
]);
const saved = (weapon: string | null, gloves: string | null, agentId = "agent-1") => ({
  id: "l", name: "L", agentId, agentName: "A",
  weapon: weapon ? { itemId: weapon, name: weapon, finish: { seed: 1, float: 0.1 } } : null,
  gloves: gloves ? { itemId: gloves, name: gloves, finish: { seed: 1, float: 0.1 } } : null,
  animation: { source: "preset" as const, clip: "idle", label: "Idle", loop: true },
});

describe("opening a saved loadout", () => {
  it.each([
    { name: "all present", loadout: saved("skin-ak", "gloves-1"), status: "ready", result: { ok: true, missingGear: false } },
    { name: "C4 in hand", loadout: saved("agent-equipment-c4", null), status: "ready", result: { ok: true, missingGear: false } },
    { name: "gloves as weapon", loadout: saved("gloves-1", null), status: "ready", result: { ok: true, missingGear: true, weapon: null } },
    { name: "agent missing while loading", loadout: saved(null, null, "agent-9"), status: "loading", result: { ok: false, message: "The catalogue is still loading." } },
    { name: "agent missing", loadout: saved(null, null, "agent-9"), status: "ready", result: { ok: false, message: "The saved agent is unavailable." } },
  ] as const)("$name", ({ loadout, status, result }) => {
    expect(resolveSavedLoadout(loadout, byId, status, english)).toMatchObject(result);
  });
});

describe("loadout saving in the root", () => {
  it("names items with their subtitle and falls back to the default animation", () => {
    const loadout = unsavedLoadout({
      agent: byId.get("agent-1")!, weapon: { item: byId.get("skin-ak")!, finish: { seed: 3, float: 0.2 } }, gloves: null,
      shoulderPet: null, petCosmetics: { stickers: [], charms: [] }, animation: "not a choice",
    });
    expect(loadout).toEqual({
      agentId: "agent-1", agentName: "agent-1", weapon: { itemId: "skin-ak", name: "skin-ak · Redline", finish: { seed: 3, float: 0.2 } }, gloves: null,
      animation: { source: "preset", clip: "idle", label: "Idle", loop: true },
    });
  });

  it("words the weapon editor's refusals", () => {
    expect(weaponSaveMessage(new Error(WEAPON_CHANGED), english)).toBe("The saved weapon changed after this editor was opened. Your edits are still here.");
    expect(weaponSaveMessage(new DOMException("full", "QuotaExceededError"), english)).toBe("There is not enough storage to save Favorites. Your edits are still here.");
    expect(weaponSaveMessage(new Error("The loadout no longer exists."), english)).toBe("The loadout no longer exists.");
  });
});

describe("weapon editor save with a loadout open", () => {
  const loadout = { ...saved("skin-ak", null), id: "open", name: "Night Ops" };
  const base = {
    loadouts: [loadout], loadoutId: "open", expected: loadout.weapon, weapon: byId.get("skin-ak"), finish: { seed: 9, float: 0.3 }, text: english,
  };
  it.each([
    { name: "updated", edit: {}, thrown: null, result: { toast: "Loadout “Night Ops” updated." } },
    { name: "no loadout open", edit: { loadoutId: null }, thrown: null, result: { toast: "Your loadout weapon is updated." } },
    { name: "loadout removed", edit: { loadouts: [] }, thrown: null, result: { error: "This loadout was removed from Favorites. Your edits are still in the editor." } },
    { name: "weapon gone", edit: { weapon: undefined }, thrown: null, result: { error: "This weapon could not be found in the catalog." } },
    { name: "changed elsewhere", edit: {}, thrown: new Error(WEAPON_CHANGED), result: { error: "The saved weapon changed after this editor was opened. Your edits are still here." } },
  ])("$name", ({ edit, thrown, result }) => {
    const updates: unknown[] = [];
    const updateWeapon = (...args: unknown[]) => {
      if (thrown) throw thrown;
      updates.push(args);
    };
    expect(saveEditedWeapon({ ...base, ...edit, updateWeapon })).toEqual(result);
    if ("toast" in result && edit.loadoutId !== null) expect(updates[0]).toEqual(["open", loadout.weapon, { itemId: "skin-ak", name: "skin-ak · Redline", finish: { seed: 9, float: 0.3 } }]);
  });
});
