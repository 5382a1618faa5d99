import { describe, expect, it } from "vitest";
import { CATEGORY_LABELS, groupLabel, stickerKindsOf } from "../../../src/main/catalog/classification";
import type { CatalogItem } from "../../../src/main/catalog/items";
import { normalizeSearch, searchText } from "../../../src/main/catalog/searchText";

const item = (fields: Partial<CatalogItem>): CatalogItem => ({ id: "x", name: "x", originalName: "x", category: "other", ...fields });

// The searched text by its definition: every field joined by spaces, then normalised as a whole.
function joinedThenNormalised(entry: CatalogItem, language: "ru" | "en"): string {
  const extra = entry.category === "stickers" ? stickerKindsOf(entry).join(" ") : ["rifles", "pistols", "mid"].includes(entry.category) ? "Weapons" : "";
  const parts = [
    entry.originalName, entry.name, entry.subtitle, entry.group, entry.group ? groupLabel(entry.group, language) : "",
    CATEGORY_LABELS[entry.category] ?? "", entry.rarity, entry.id, entry.defindex, entry.paintindex, extra,
  ];
  return normalizeSearch(parts.map((part) => (part === undefined ? "" : String(part))).join(" "));
}

describe("search text", () => {
  it.each([
    ["ё in every case", item({ originalName: "Ёлка | Зелёный", name: "ЁЛКА", group: "Ёжики" })],
    ["decomposed ё", item({ originalName: "Е\u0308лка", name: "е\u0308ж" })],
    ["full-width and ligatures", item({ originalName: "ＡＫ－４７ | ﬁre ™", name: "Ⅻ²", subtitle: "ｶﾀｶﾅ" })],
    ["composed and decomposed letters", item({ originalName: "Å | A\u030A", name: "\u0301leading mark", subtitle: "Ǆ" })],
    ["case rules that look at neighbours", item({ originalName: "ΟΔΥΣΣΕΥΣ | İstanbul", name: "ΣΑΣ", subtitle: "ß" })],
    ["weapon with indexes", item({ id: "skin-ABC", originalName: "AK-47 | Redline", name: "AK-47", category: "rifles", defindex: 7, paintindex: 282, rarity: "Classified", group: "AK-47" })],
    ["sticker with kinds and a translated group", item({ id: "sticker-5", category: "stickers", originalName: "Sticker | Crown (Foil)", group: "Наклейки" })],
    ["field of another type", item({ subtitle: 12 as unknown as string, rarity: null as unknown as string })],
  ])("equals the joined fields normalised: %s", (_name, entry) => {
    for (const language of ["ru", "en"] as const) expect(searchText(entry, language)).toBe(joinedThenNormalised(entry, language));
  });

  it("keeps one text per language for the same item", () => {
    const entry = item({ group: "Наклейки" });
    expect(searchText(entry, "en")).toContain("stickers");
    expect(searchText(entry, "ru")).not.toContain("stickers");
  });
});
