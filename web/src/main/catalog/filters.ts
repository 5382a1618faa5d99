// The filter pipeline every catalogue view applies: base list, category rail, category and weapon
// type steps, group choices, search, facet, sort, sticker-kind counts and paging.
import { isPlainObject, parseStoredJson, type Language } from "../../shared";
import {
  FACETS, LAST_RARITY_RANK, STICKER_KINDS, facetCategory, groupLabel, isStickerOfKind, isWeaponItem, rarityRank,
  weaponType, type Facet, type StickerKind,
} from "./classification";
import type { CatalogItem } from "../../model/catalog/items";
import { normalizeSearch, primeSearchTexts, searchTextsOf } from "./searchText";

export type SortOrder = "rarity" | "name" | "catalog";

export interface CatalogFilters {
  category: string;
  group: string;
  query: string;
  page: number;
  facet: string;
  sort: SortOrder;
}

export const DEFAULT_FILTERS: Readonly<CatalogFilters> = Object.freeze({ category: "all", group: "", query: "", page: 0, facet: "All", sort: "rarity" });
export const PAGE_SIZE = 48;
const SORTS: readonly SortOrder[] = ["rarity", "name", "catalog"];

/** Reads a filter record of unknown origin; anything damaged falls back field by field. */
export function readFilters(value: unknown, base: CatalogFilters = DEFAULT_FILTERS): CatalogFilters {
  const stored = typeof value === "string" ? parseStoredJson(value) : value;
  if (!isPlainObject(stored)) return { ...base };
  return {
    category: typeof stored.category === "string" ? stored.category : base.category,
    group: typeof stored.group === "string" ? stored.group : base.group,
    query: typeof stored.query === "string" ? stored.query : base.query,
    page: Number.isInteger(stored.page) ? (stored.page as number) : base.page,
    facet: typeof stored.facet === "string" ? stored.facet : base.facet,
    sort: SORTS.includes(stored.sort as SortOrder) ? (stored.sort as SortOrder) : base.sort,
  };
}

export { normalizeSearch, searchText } from "./searchText";

export interface ViewOptions {
  favoritesOnly?: boolean;
  glovesOnly?: boolean;
  allowedCategories?: ReadonlySet<string>;
}

export function baseList(items: readonly CatalogItem[], favorites: ReadonlySet<string>, options: ViewOptions): CatalogItem[] {
  return items.filter(
    (item) =>
      (!options.favoritesOnly || item.favoriteCopy !== undefined || favorites.has(item.id)) &&
      (!options.glovesOnly || item.category === "gloves") &&
      (!options.allowedCategories || options.allowedCategories.has(facetCategory(item))),
  );
}

const inFacet = (item: CatalogItem, facet: string) => (facet === "weapons" ? isWeaponItem(item) : facetCategory(item) === facet);

export function railFacets(base: readonly CatalogItem[]): Facet[] {
  return FACETS.filter((facet) => facet === "all" || base.some((item) => inFacet(item, facet)));
}

export function effectiveCategory(filters: CatalogFilters, options: ViewOptions): string {
  return options.glovesOnly ? "gloves" : filters.category;
}

export const isWeaponCategory = (category: string) => category === "weapons" || category === "rifles" || category === "pistols" || category === "mid";

/** Category step, then the weapon-type step. */
export function categoryStep(base: readonly CatalogItem[], category: string, facet: string): readonly CatalogItem[] {
  const inCategory = category === "all" ? base : base.filter((item) => inFacet(item, category));
  if (!isWeaponCategory(category) || facet === "All") return inCategory;
  return inCategory.filter((item) => weaponType(item) === facet);
}

export interface GroupChoice {
  value: string;
  label: string;
}

// Making a collator costs far more than a comparison: one per language for the page's life.
const collators = new Map<string, Intl.Collator>();
function collatorFor(locale: string): Intl.Collator {
  let collator = collators.get(locale);
  if (!collator) {
    collator = new Intl.Collator(locale);
    collators.set(locale, collator);
  }
  return collator;
}

export function groupChoices(items: readonly CatalogItem[], category: string, language: Language): GroupChoice[] {
  if (category === "all") return [];
  const groups = new Set<string>();
  for (const item of items) if (item.group) groups.add(item.group);
  const collator = collatorFor(language);
  return [...groups].map((group) => ({ value: group, label: groupLabel(group, language) })).sort((a, b) => collator.compare(a.label, b.label));
}

export interface SearchRun {
  source: readonly CatalogItem[];
  group: string;
  query: string;
  language: Language;
  result: readonly CatalogItem[];
  /** The search texts of `result`, in its order. */
  texts: readonly string[];
}

function runSearch(source: readonly CatalogItem[], texts: readonly string[], group: string, query: string, language: Language): SearchRun {
  const terms = normalizeSearch(query).split(/\s+/).filter(Boolean);
  if (!group && terms.length === 0) return { source, group, query, language, result: source, texts };
  const result: CatalogItem[] = [];
  const resultTexts: string[] = [];
  // Plain loops: this runs over the whole list on a first keystroke, so no closure per item.
  for (let at = 0; at < source.length; at += 1) {
    const item = source[at];
    const text = texts[at];
    if ((!group || item.group === group) && containsAll(text, terms)) {
      result.push(item);
      resultTexts.push(text);
    }
  }
  return { source, group, query, language, result, texts: resultTexts };
}

function containsAll(text: string, terms: readonly string[]): boolean {
  for (const term of terms) if (!text.includes(term)) return false;
  return true;
}

/**
 * Readies the search of a list between tasks: its texts, then one search of a common letter, so
 * that the first keystroke finds the texts made and the search loop already compiled.
 */
export function primeSearch(items: readonly CatalogItem[], language: Language): () => void {
  return primeSearchTexts(items, language, (texts) => void runSearch(items, texts, "", "e", language));
}

export function searchStep(items: readonly CatalogItem[], group: string, query: string, language: Language): readonly CatalogItem[] {
  return runSearch(items, searchTextsOf(items, language), group, query, language).result;
}

/**
 * The search step reusing the previous run when the query only grew: every term of the shorter
 * query is then part of a term of the longer one, so the new results lie inside the old ones.
 */
export function searchAfter(previous: SearchRun | null, source: readonly CatalogItem[], group: string, query: string, language: Language): SearchRun {
  const grew =
    previous !== null && previous.source === source && previous.group === group && previous.language === language &&
    normalizeSearch(query).startsWith(normalizeSearch(previous.query));
  const run = grew
    ? runSearch(previous.result, previous.texts, group, query, language)
    : runSearch(source, searchTextsOf(source, language), group, query, language);
  return { ...run, source };
}

export function facetStep(items: readonly CatalogItem[], category: string, facet: string): readonly CatalogItem[] {
  if (facet === "All") return items;
  if (isWeaponCategory(category)) return items.filter((item) => weaponType(item) === facet);
  if (category === "stickers") return items.filter((item) => isStickerOfKind(item, facet as StickerKind));
  return items;
}

export function sortStep(items: readonly CatalogItem[], sort: SortOrder): readonly CatalogItem[] {
  if (sort === "catalog") return items;
  if (sort === "name") {
    const collator = collatorFor("en");
    return [...items].sort((a, b) => collator.compare(a.originalName, b.originalName));
  }
  // One bucket per rank, filled in list order, keeps catalogue order within a rank; the catalogue
  // holds a few dozen rarity names, each ranked once.
  const ranks = new Map<string | undefined, number>();
  const buckets: CatalogItem[][] = Array.from({ length: LAST_RARITY_RANK + 1 }, () => []);
  for (const item of items) {
    let rank = ranks.get(item.rarity);
    if (rank === undefined) {
      rank = rarityRank(item.rarity);
      ranks.set(item.rarity, rank);
    }
    buckets[rank].push(item);
  }
  return buckets.flat();
}

export interface KindCount {
  kind: StickerKind;
  count: number;
}

export function stickerKindCounts(searched: readonly CatalogItem[], category: string, facet: string): KindCount[] {
  if (category !== "stickers") return [];
  return STICKER_KINDS.map((kind) => ({ kind, count: searched.filter((item) => isStickerOfKind(item, kind)).length })).filter(
    ({ kind, count }) => count > 0 || kind === facet || kind === "All",
  );
}

export function shownCount(page: number): number {
  return Math.max(PAGE_SIZE, (Math.max(0, page) + 1) * PAGE_SIZE);
}

export interface CatalogView {
  base: readonly CatalogItem[];
  rail: Facet[];
  category: string;
  groups: GroupChoice[];
  group: string;
  results: readonly CatalogItem[];
  kinds: KindCount[];
  shown: readonly CatalogItem[];
}

/** The whole pipeline in one call; the browser view runs the same steps memoised one by one. */
export function runPipeline(items: readonly CatalogItem[], favorites: ReadonlySet<string>, options: ViewOptions, filters: CatalogFilters, language: Language): CatalogView {
  const base = baseList(items, favorites, options);
  const category = effectiveCategory(filters, options);
  // Sorting before narrowing gives the same order (both keep it stable) and lets a view sort once.
  const narrowed = categoryStep(sortStep(base, filters.sort), category, filters.facet);
  const groups = groupChoices(narrowed, category, language);
  const group = groups.some((choice) => choice.value === filters.group) ? filters.group : "";
  const searched = searchStep(narrowed, group, filters.query, language);
  const results = facetStep(searched, category, filters.facet);
  return {
    base, rail: railFacets(base), category, groups, group, results,
    kinds: stickerKindCounts(searched, category, filters.facet),
    shown: results.slice(0, shownCount(filters.page)),
  };
}
