// The normalised text a search query is matched against, made once per item and language.
import type { Language } from "../../shared";
import { CATEGORY_LABELS, groupLabel, isWeaponItem, stickerKindsOf } from "./classification";
import type { CatalogItem } from "../../model/catalog/items";

export function normalizeSearch(text: string): string {
  return text.normalize("NFKC").toLowerCase().replaceAll("ё", "е");
}

const text = (value: unknown) => (value === undefined ? "" : String(value));

function makeSearchText(item: CatalogItem, language: Language): string {
  const extra = item.category === "stickers" ? stickerKindsOf(item).join(" ") : isWeaponItem(item) ? "Weapons" : "";
  const label = item.group ? groupLabel(item.group, language) : "";
  const category = CATEGORY_LABELS[item.category] ?? "";
  // One template, normalised once, rather than an array of parts: this runs for every item.
  const fields = normalizeSearch(
    `${text(item.originalName)}\n${text(item.name)}\n${text(item.subtitle)}\n${text(item.group)}\n${label}\n${category}\n` +
      `${text(item.rarity)}\n${text(item.id)}\n${text(item.defindex)}\n${text(item.paintindex)}\n${extra}`,
  ).split("\n");
  // A field already inside the text adds nothing a query can find (query terms hold no spaces,
  // so a term never spans two fields), and the shorter text is faster to search: the name and
  // finish usually repeat the full name.
  let joined = "";
  for (const field of fields) if (field && !joined.includes(field)) joined = joined ? `${joined} ${field}` : field;
  return joined;
}

const searchTexts: Record<Language, WeakMap<CatalogItem, string>> = { ru: new WeakMap(), en: new WeakMap() };

/**
 * The item's `originalName`, `name`, `subtitle`, group, group label, English category label,
 * rarity, id, indexes and sticker kinds (or "Weapons"), normalised and joined by spaces, each
 * field left out when the text before it already holds it.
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

/**
 * Makes the search texts of a list in small slices between tasks, then calls `ready` in a task of
 * its own; answers a cancel function.
 */
export function primeSearchTexts(items: readonly CatalogItem[], language: Language, ready?: (texts: readonly string[]) => void, slice = 2000): () => void {
  let next = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const step = () => {
    const end = Math.min(items.length, next + slice);
    for (; next < end; next += 1) searchText(items[next], language);
    if (next < items.length) timer = setTimeout(step, 0);
    else {
      const texts = searchTextsOf(items, language);
      if (ready) timer = setTimeout(() => ready(texts), 0);
    }
  };
  timer = setTimeout(step, 0);
  return () => clearTimeout(timer);
}
