import { autographs, teams, tournament } from "virtual:velmora-sticker-lists";
import { describe, expect, it } from "vitest";
import { facetCategory, groupLabel, isStickerOfKind, rarityRank, stickerKind, weaponType } from "../../../src/main/catalog/classification";
import type { CatalogItem } from "../../../src/model/catalog/items";

const item = (fields: Partial<CatalogItem>): CatalogItem => ({ id: "x", name: "x", originalName: "x", category: "other", ...fields });

describe("classification", () => {
  it.each([
    ["Contraband", 0], ["Covert", 2], [" High Grade ", 10], ["Mil-Spec Grade", 11], ["Industrial Grade", 12],
    ["consumer-grade", 13], ["Base Grade", 14], ["Highlight Base Grade", 14], ["Distinguished", 14], [undefined, 14],
  ])("rarity %s ranks %i", (rarity, rank) => {
    expect(rarityRank(rarity)).toBe(rank);
  });

  it.each([
    ["Sticker | FL1T (Glitter, Champion) | Rio 2022", "Regular"],
    ["Sticker | s1mple (gold) | Stockholm 2021", "Gold"],
    ["Sticker | Crown (Foil)", "Foil"],
    ["Sticker | Plain", "Regular"],
  ])("%s is of kind %s", (originalName, kind) => {
    expect(stickerKind(item({ originalName, category: "stickers" }))).toBe(kind);
  });

  it("keeps the number lists apart and never counts slabs in them", () => {
    const lists = [tournament, teams, autographs];
    expect(lists.every((list) => list.length > 0)).toBe(true);
    const seen = new Set<number>();
    for (const number of lists.flat()) {
      expect(seen.has(number)).toBe(false);
      seen.add(number);
    }
    const number = autographs[0];
    expect(isStickerOfKind(item({ id: `sticker-${number}`, category: "stickers" }), "Autographs")).toBe(true);
    const slab = item({ id: `sticker_slab-${number}`, category: "stickers" });
    expect(["Tournament", "Teams", "Autographs"].some((kind) => isStickerOfKind(slab, kind as "Teams"))).toBe(false);
    expect(facetCategory(slab)).toBe("other");
  });

  it("names weapon types and translates only the known groups", () => {
    expect(weaponType(item({ category: "rifles", defindex: 9 }))).toBe("Sniper rifles");
    expect(weaponType(item({ category: "mid", defindex: 14 }))).toBe("Heavy");
    expect(weaponType(item({ category: "mid", defindex: 17 }))).toBe("SMGs");
    expect(weaponType(item({ category: "pistols", defindex: 1 }))).toBe("Pistols");
    expect(groupLabel("Питомцы", "en")).toBe("Pets");
    expect(groupLabel("Питомцы", "ru")).toBe("Питомцы");
    expect(groupLabel("Капсула Halo", "en")).toBe("Капсула Halo");
  });
});
