// The filter pipeline every catalogue view applies: base list, category rail, category and weapon
// type steps, group choices, search, facet, sort, sticker-kind counts and paging.
import { isPlainObject, parseStoredJson, type Language } from "../../shared";
import {
  CATEGORY_LABELS, FACETS, STICKER_KINDS, facetCategory, groupLabel, isStickerOfKind, isWeaponItem,
  rarityRank, stickerKindsOf, weaponType, type Facet, type StickerKind,
} from "./classification";
import type { CatalogItem } from "./items";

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

export function normalizeSearch(text: string): string {
  return text.normalize("NFKC").toLowerCase().replaceAll("ё", "е");
}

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
export function categoryStep(base: readonly CatalogItem[], category: string, facet: string): CatalogItem[] {
  const inCategory = category === "all" ? [...base] : base.filter((item) => inFacet(item, category));
  if (!isWeaponCategory(category) || facet === "All") return inCategory;
  return inCategory.filter((item) => weaponType(item) === facet);
}

export interface GroupChoice {
  value: string;
  label: string;
}

export function groupChoices(items: readonly CatalogItem[], category: string, language: Language): GroupChoice[] {
  if (category === "all") return [];
  const groups = new Set<string>();
  for (const item of items) if (item.group) groups.add(item.group);
  const collator = new Intl.Collator(language);
  return [...groups].map((group) => ({ value: group, label: groupLabel(group, language) })).sort((a, b) => collator.compare(a.label, b.label));
}

const searchTexts: Record<Language, WeakMap<CatalogItem, string>> = { ru: new WeakMap(), en: new WeakMap() };

/** The normalised text a query is matched against, made once per item and language. */
export function searchText(item: CatalogItem, language: Language): string {
  const cache = searchTexts[language];
  let text = cache.get(item);
  if (text === undefined) {
    const extra = item.category === "stickers" ? stickerKindsOf(item).join(" ") : isWeaponItem(item) ? "Weapons" : "";
    const parts = [
      item.originalName, item.name, item.subtitle, item.group, item.group ? groupLabel(item.group, language) : "",
      CATEGORY_LABELS[item.category] ?? "", item.rarity, item.id, item.defindex, item.paintindex, extra,
    ];
    text = normalizeSearch(parts.map((part) => (part === undefined ? "" : String(part))).join(" "));
    cache.set(item, text);
  }
  return text;
}

/** Makes the search texts of a list in small idle slices; answers a cancel function. */
export function primeSearchTexts(items: readonly CatalogItem[], language: Language, slice = 2000): () => void {
  let next = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const step = () => {
    const end = Math.min(items.length, next + slice);
    for (; next < end; next += 1) searchText(items[next], language);
    if (next < items.length) timer = setTimeout(step, 0);
  };
  timer = setTimeout(step, 0);
  return () => clearTimeout(timer);
}

export function searchStep(items: readonly CatalogItem[], group: string, query: string, language: Language): CatalogItem[] {
  const terms = normalizeSearch(query).split(/\s+/).filter(Boolean);
  if (!group && terms.length === 0) return [...items];
  return items.filter((item) => {
    if (group && item.group !== group) return false;
    if (terms.length === 0) return true;
    const text = searchText(item, language);
    return terms.every((term) => text.includes(term));
  });
}

export interface SearchRun {
  source: readonly CatalogItem[];
  group: string;
  query: string;
  language: Language;
  result: CatalogItem[];
}

/**
 * The search step reusing the previous run when the query only grew: every term of the shorter
 * query is then part of a term of the longer one, so the new results lie inside the old ones.
 */
export function searchAfter(previous: SearchRun | null, source: readonly CatalogItem[], group: string, query: string, language: Language): SearchRun {
  const grew =
    previous !== null && previous.source === source && previous.group === group && previous.language === language &&
    normalizeSearch(query).startsWith(normalizeSearch(previous.query));
  const result = searchStep(grew ? previous.result : source, group, query, language);
  return { source, group, query, language, result };
}

export function facetStep(items: readonly CatalogItem[], category: string, facet: string): CatalogItem[] {
  if (facet === "All") return [...items];
  if (isWeaponCategory(category)) return items.filter((item) => weaponType(item) === facet);
  if (category === "stickers") return items.filter((item) => isStickerOfKind(item, facet as StickerKind));
  return [...items];
}

export function sortStep(items: readonly CatalogItem[], sort: SortOrder): CatalogItem[] {
  if (sort === "catalog") return [...items];
  if (sort === "name") {
    const collator = new Intl.Collator("en");
    return [...items].sort((a, b) => collator.compare(a.originalName, b.originalName));
  }
  // Array sort is stable, so equal ranks keep catalogue order.
  const ranks = new Map(items.map((item) => [item, rarityRank(item.rarity)]));
  return [...items].sort((a, b) => ranks.get(a)! - ranks.get(b)!);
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
  base: CatalogItem[];
  rail: Facet[];
  category: string;
  groups: GroupChoice[];
  group: string;
  results: CatalogItem[];
  kinds: KindCount[];
  shown: CatalogItem[];
}

/** The whole pipeline in one call; the browser view runs the same steps memoised one by one. */
export function runPipeline(items: readonly CatalogItem[], favorites: ReadonlySet<string>, options: ViewOptions, filters: CatalogFilters, language: Language): CatalogView {
  const base = baseList(items, favorites, options);
  const category = effectiveCategory(filters, options);
  const narrowed = categoryStep(base, category, filters.facet);
  const groups = groupChoices(narrowed, category, language);
  const group = groups.some((choice) => choice.value === filters.group) ? filters.group : "";
  const searched = searchStep(sortStep(narrowed, filters.sort), group, filters.query, language);
  const results = facetStep(searched, category, filters.facet);
  return {
    base, rail: railFacets(base), category, groups, group, results,
    kinds: stickerKindCounts(searched, category, filters.facet),
    shown: results.slice(0, shownCount(filters.page)),
  };
}
