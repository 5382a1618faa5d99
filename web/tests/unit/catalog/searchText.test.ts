import { describe, expect, it, vi } from "vitest";
import { searchAfter, searchStep } from "../../../src/main/catalog/filters";
import { groupLabel } from "../../../src/main/catalog/classification";
import type { CatalogItem } from "../../../src/model/catalog/items";
import { normalizeSearch, primeSearchTexts, searchText, searchTextsOf } from "../../../src/main/catalog/searchText";

const item = (id: string, fields: Partial<CatalogItem>): CatalogItem => ({ id, name: id, originalName: id, category: "other", ...fields });

const ITEMS = [
  item("fir", { originalName: "Ёлка | Зелёный", name: "ЁЛКА" }),
  item("decomposed", { originalName: "Е\u0308жик" }),
  item("wide", { originalName: "ＡＫ－４７ | ﬁre ™", name: "Ⅻ²" }),
  item("greek", { originalName: "ΟΔΥΣΣΕΥΣ" }),
  item("angstrom", { originalName: "A\u030Angstrom" }),
  item("sticker-5", { category: "stickers", originalName: "Sticker | Crown (Foil)", group: "Наклейки" }),
  item("skin-1", { category: "rifles", originalName: "AK-47 | Redline", defindex: 7, paintindex: 282, rarity: "Classified" }),
  item("pet-1", { originalName: "Pet | Hen", group: "Питомцы" }),
];

describe("search over tricky names", () => {
  it.each([
    ["ёлка", ["fir"]], ["ЕЛКА зеленыи", []], ["елка зелёный", ["fir"]], ["ежик", ["decomposed"]], ["ёжик", ["decomposed"]],
    ["ak-47", ["wide", "skin-1"]], ["fire tm", ["wide"]], ["xii2", ["wide"]], ["οδυσσευς", ["greek"]], ["ΟΔΥΣΣΕΥΣ", ["greek"]],
    ["ångstrom", ["angstrom"]], ["stickers foil all", ["sticker-5"]], ["наклейки", ["sticker-5"]], ["weapons 282", ["skin-1"]],
  ])("%s finds %j", (query, ids) => {
    expect(searchStep(ITEMS, "", query, "en").map((entry) => entry.id)).toEqual(ids);
  });

  it("labels groups in the interface language only", () => {
    expect(searchStep(ITEMS, "", "pets", "en").map((entry) => entry.id)).toEqual(["pet-1"]);
    expect(searchStep(ITEMS, "", "pets", "ru")).toEqual([]);
    expect(searchStep(ITEMS, "", "питомцы", "ru").map((entry) => entry.id)).toEqual(["pet-1"]);
  });

  it("narrows with the texts of the previous results kept in step", () => {
    const first = searchAfter(null, ITEMS, "", "a", "en");
    const grown = searchAfter(first, ITEMS, "", "ak", "en");
    expect(grown.result.map((entry) => entry.id)).toEqual(["wide", "skin-1"]);
    expect(grown.texts).toEqual(grown.result.map((entry) => searchText(entry, "en")));
  });
});

describe("search texts without repeated fields", () => {
  const knife = item("skin-9", { category: "knives", originalName: "★ Flip Knife | Fade", name: "Flip Knife", subtitle: "Fade", group: "Flip Knife", rarity: "Covert", defindex: 505, paintindex: 38 });
  const fields = (entry: CatalogItem) =>
    [entry.originalName, entry.name, entry.subtitle, entry.group, entry.group ? groupLabel(entry.group, "en") : "", entry.rarity, entry.id, entry.defindex, entry.paintindex]
      .filter((field) => field !== undefined && field !== "")
      .map((field) => normalizeSearch(String(field)));

  it("leaves out a field the text already holds", () => {
    expect(searchText(knife, "en").match(/flip knife/g)).toHaveLength(1);
    expect(searchText(knife, "en")).toContain("505 38");
  });

  it("finds every piece of every field, alone and with a piece of another field", () => {
    for (const entry of [knife, ...ITEMS]) {
      const pieces = fields(entry).flatMap((field) => field.split(/\s+/).flatMap((word) => [word, word.slice(1), word.slice(0, -1)])).filter(Boolean);
      for (const piece of pieces) {
        expect(searchStep([entry], "", piece, "en"), piece).toEqual([entry]);
        expect(searchStep([entry], "", `${pieces[0]} ${piece}`, "en"), piece).toEqual([entry]);
      }
    }
  });
});

describe("priming the search texts between tasks", () => {
  it("makes every text in slices, then calls ready once with the list's texts; a cancel stops it", () => {
    vi.useFakeTimers();
    try {
      const items = ITEMS.map((entry) => ({ ...entry }));
      const ready = vi.fn();
      primeSearchTexts(items, "en", ready, 3);
      vi.advanceTimersToNextTimer();
      expect(ready).not.toHaveBeenCalled();
      vi.runAllTimers();
      expect(ready).toHaveBeenCalledTimes(1);
      expect(ready.mock.calls[0][0]).toBe(searchTextsOf(items, "en"));

      const cancelled = vi.fn();
      const cancel = primeSearchTexts(ITEMS.map((entry) => ({ ...entry })), "en", cancelled, 3);
      vi.advanceTimersToNextTimer();
      cancel();
      vi.runAllTimers();
      expect(cancelled).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});
