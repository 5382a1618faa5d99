import { describe, expect, it } from "vitest";
import { DEFAULT_FILTERS, normalizeSearch, readFilters, runPipeline, searchAfter, shownCount, type CatalogFilters } from "../../../src/main/catalog/filters";
import type { CatalogItem } from "../../../src/model/catalog/items";

const item = (id: string, fields: Partial<CatalogItem> = {}): CatalogItem => ({ id, name: id, originalName: id, category: "rifles", ...fields });
const run = (items: CatalogItem[], filters: Partial<CatalogFilters> = {}, options = {}, favorites: string[] = []) =>
  runPipeline(items, new Set(favorites), options, { ...DEFAULT_FILTERS, ...filters }, "en");

describe("filter pipeline", () => {
  it("normalises NFKC, case and ё", () => {
    expect(normalizeSearch("Ёлка ＡＢ")).toBe("елка ab");
    const found = run([item("a", { name: "Зелёный" }), item("b", { name: "Синий" })], { query: "зелЕный" });
    expect(found.results.map((entry) => entry.id)).toEqual(["a"]);
  });

  it("matches every term against names, labels, ids and indexes", () => {
    const items = [
      item("skin-1", { originalName: "AK-47 | Redline", defindex: 7, paintindex: 282, rarity: "Classified" }),
      item("sticker-5", { category: "stickers", originalName: "Sticker | Crown (Foil)" }),
      item("pet-1", { category: "other", group: "Питомцы" }),
    ];
    const ids = (query: string) => run(items, { query }).results.map((entry) => entry.id);
    expect(ids("redline 282")).toEqual(["skin-1"]);
    expect(ids("weapons classified")).toEqual(["skin-1"]);
    expect(ids("foil")).toEqual(["sticker-5"]);
    expect(ids("pets")).toEqual(["pet-1"]);
    expect(ids("redline foil")).toEqual([]);
  });

  it("narrows the previous results only when the query grew", () => {
    const items = [item("a", { name: "Redline" }), item("b", { name: "Red Laminate" }), item("c", { name: "Blue" })];
    const first = searchAfter(null, items, "", "red", "en");
    expect(first.result.map((entry) => entry.id)).toEqual(["a", "b"]);
    const grown = searchAfter(first, items, "", "redl", "en");
    expect(grown.result.map((entry) => entry.id)).toEqual(["a"]);
    // Deleting a letter or changing the word starts from the whole list again.
    expect(searchAfter(grown, items, "", "red", "en").result.map((entry) => entry.id)).toEqual(["a", "b"]);
    expect(searchAfter(grown, items, "", "blue", "en").result.map((entry) => entry.id)).toEqual(["c"]);
    expect(searchAfter(first, items.slice(1), "", "redl", "en").result).toEqual([]);
  });

  it.each([
    [0, 48], [1, 96], [2, 144], [-3, 48],
  ])("page %i shows %i", (page, shown) => {
    expect(shownCount(page)).toBe(shown);
    const items = Array.from({ length: 200 }, (_, at) => item(`i${at}`));
    expect(run(items, { page }).shown).toHaveLength(shown);
  });

  it("sorts by rarity keeping catalogue order for equal ranks", () => {
    const items = [item("base", { rarity: "Base Grade" }), item("ind", { rarity: "Industrial Grade" }), item("mil1", { rarity: "Mil-Spec Grade" }), item("mil2", { rarity: "Mil-Spec Grade" })];
    expect(run(items).results.map((entry) => entry.id)).toEqual(["mil1", "mil2", "ind", "base"]);
    expect(run(items, { sort: "catalog" }).results.map((entry) => entry.id)).toEqual(["base", "ind", "mil1", "mil2"]);
  });

  it("limits the base list, offers rail facets and ignores a stale group", () => {
    const items = [item("g1", { category: "gloves", group: "Sport Gloves" }), item("g2", { category: "gloves", group: "Hand Wraps" }), item("k", { category: "knives", group: "Karambit" })];
    const view = run(items, { category: "gloves", group: "Karambit" }, {}, ["g1"]);
    expect(view.rail).toEqual(["all", "knives", "gloves"]);
    expect(view.group).toBe("");
    expect(view.groups.map((choice) => choice.value)).toEqual(["Hand Wraps", "Sport Gloves"]);
    expect(run(items, {}, { favoritesOnly: true }, ["g1"]).results.map((entry) => entry.id)).toEqual(["g1"]);
    expect(run(items, { category: "knives" }, { glovesOnly: true }).results.map((entry) => entry.id)).toEqual(["g1", "g2"]);
  });

  it("counts sticker kinds over the search results and offers the current facet even at 0", () => {
    const items = [item("sticker-900001", { category: "stickers", originalName: "Sticker | A (Foil)" }), item("sticker-900002", { category: "stickers", originalName: "Sticker | B" })];
    const view = run(items, { category: "stickers", facet: "Holo" });
    expect(view.kinds).toEqual([{ kind: "All", count: 2 }, { kind: "Regular", count: 1 }, { kind: "Foil", count: 1 }, { kind: "Holo", count: 0 }]);
    expect(view.results).toEqual([]);
  });

  it("reads damaged filter records field by field", () => {
    expect(readFilters("{not json")).toEqual(DEFAULT_FILTERS);
    expect(readFilters([1, 2])).toEqual(DEFAULT_FILTERS);
    expect(readFilters({ category: "knives", page: 1.5, sort: "price", query: 3 })).toEqual({ ...DEFAULT_FILTERS, category: "knives" });
  });
});
