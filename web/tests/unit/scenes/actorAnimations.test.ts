import { describe, expect, it } from "vitest";
import { C4_ITEM } from "../../../src/model/animations/idleClips";
import type { CatalogItem } from "../../../src/model/catalog/items";
import { actorPresets, catalogueWeaponNames, heldItemOf } from "../../../src/main/scenes/actorAnimations";
import { actor, clip, loadout } from "./sceneFixtures";

const item = (id: string, name: string, category: CatalogItem["category"], defindex?: number): CatalogItem => ({
  id, name, originalName: name, category, ...(defindex === undefined ? {} : { defindex }),
});

const catalog = new Map(
  [
    item("skin-ak", "AK-47 | Redline", "rifles", 7),
    item("skin-ak-2", "AK-47 (other name) | Vulcan", "rifles", 7),
    item("knife", "★ Karambit | Fade", "knives", 507),
    item("zeus", "Zeus x27", "other", 31),
    item("sticker", "Sticker | Crown", "stickers", 7),
    item("agent", "Agent One | Elite", "agents", 4613),
    item("gloves", "★ Driver Gloves | Wave Chaser", "gloves", 5031),
  ].map((entry) => [entry.id, entry]),
);

describe("the animation inputs of a scene actor", () => {
  it("names weapons by the text before the finish, from the first weapon item of each index", () => {
    expect([...catalogueWeaponNames(catalog)]).toEqual([
      [7, "AK-47"],
      [507, "★ Karambit"],
      [31, "Zeus x27"],
    ]);
  });

  it.each([
    ["a catalogue weapon", loadout(), "skin-ak"],
    ["the C4", loadout({ weapon: { itemId: C4_ITEM.id, name: "C4", finish: { seed: 0, float: 0 } } }), C4_ITEM.id],
    ["empty hands", loadout({ weapon: null }), null],
    ["a weapon the catalogue lacks", loadout({ weapon: { itemId: "gone", name: "Gone", finish: { seed: 0, float: 0 } } }), null],
  ])("holds %s", (_name, outfit, held) => {
    expect(heldItemOf(outfit, catalog)?.id ?? null).toBe(held);
  });

  it("offers the prepared model's presets, else the presets the actor plays", () => {
    const preset = (id: string) => ({ source: "preset" as const, clip: id, label: id, loop: true });
    const playing = actor([clip("a", 0, 1, { animation: preset("walk") }), clip("b", 1, 1), clip("c", 2, 1, { animation: preset("walk") })]);
    expect(actorPresets(playing, ["idle", "reload"])).toEqual(["idle", "reload"]);
    expect(actorPresets(playing, undefined)).toEqual(["walk"]);
  });
});
