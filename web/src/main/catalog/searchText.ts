// The normalised text a search query is matched against, made once per item and language.
import type { Language } from "../../shared";
import { CATEGORY_LABELS, groupLabel, isWeaponItem, stickerKindsOf } from "./classification";
import type { CatalogItem } from "./items";

export function normalizeSearch(text: string): string {
  return text.normalize("NFKC").toLowerCase().replaceAll("ё", "е");
}

// Normalising field by field gives the same text as normalising the joined fields: a space never
// composes with a neighbour nor changes the case of one. That lets the common cases skip the work:
// ASCII is its own NFKC form, and groups, labels and rarities repeat a few hundred texts.
const ASCII = /^[\x00-\x7f]*$/;
const normalizeField = (text: string) => (ASCII.test(text) ? text.toLowerCase() : normalizeSearch(text));

const repeatedFields = new Map<string, string>();
function normalizeRepeated(text: string): string {
  let normalized = repeatedFields.get(text);
  if (normalized === undefined) {
    normalized = normalizeField(text);
    repeatedFields.set(text, normalized);
  }
  return normalized;
}

function makeSearchText(item: CatalogItem, language: Language): string {
  const extra = item.category === "stickers" ? stickerKindsOf(item).join(" ") : isWeaponItem(item) ? "Weapons" : "";
  // Records are read as they come: a field of another type reads as its text, as in a join.
  const once = (value: unknown) => (value === undefined ? "" : normalizeField(String(value)));
  const repeated = (value: unknown) => (value === undefined ? "" : normalizeRepeated(String(value)));
  return [
    once(item.originalName), once(item.name), once(item.subtitle), repeated(item.group),
    item.group ? repeated(groupLabel(item.group, language)) : "", repeated(CATEGORY_LABELS[item.category]), repeated(item.rarity),
    once(item.id), once(item.defindex), once(item.paintindex), repeated(extra),
  ].join(" ");
}

const searchTexts: Record<Language, WeakMap<CatalogItem, string>> = { ru: new WeakMap(), en: new WeakMap() };

/**
 * The item's `originalName`, `name`, `subtitle`, group, group label, English category label,
 * rarity, id, indexes and sticker kinds (or "Weapons"), joined by spaces and normalised.
 */
export function searchText(item: CatalogItem, language: Language): string {
  const cache = searchTexts[language];
  let text = cache.get(item);
  if (text === undefined) {
    text = makeSearchText(item, language);
    cache.set(item, text);
  }
  return text;
}

const listTexts: Record<Language, WeakMap<readonly CatalogItem[], readonly string[]>> = { ru: new WeakMap(), en: new WeakMap() };

/** The search texts of a list, in its order; kept for as long as the list lives. */
export function searchTextsOf(items: readonly CatalogItem[], language: Language): readonly string[] {
  const cache = listTexts[language];
  let texts = cache.get(items);
  if (texts === undefined) {
    texts = items.map((item) => searchText(item, language));
    cache.set(items, texts);
  }
  return texts;
}

/** Makes the search texts of a list in small slices between tasks; answers a cancel function. */
export function primeSearchTexts(items: readonly CatalogItem[], language: Language, slice = 2000): () => void {
  let next = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const step = () => {
    const end = Math.min(items.length, next + slice);
    for (; next < end; next += 1) searchText(items[next], language);
    if (next < items.length) timer = setTimeout(step, 0);
    else searchTextsOf(items, language);
  };
  timer = setTimeout(step, 0);
  return () => clearTimeout(timer);
}
