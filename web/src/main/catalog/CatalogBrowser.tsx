// One view for every list of catalogue items: catalogue page, favourites, pickers.
import { useEffect, useLayoutEffect, useMemo, useRef, type Dispatch, type SetStateAction } from "react";
import { Icon, useLanguage, useText, type CatalogueStatus, type IconName, type Language } from "../../shared";
import { useCardsFirstInView, useCardsInView } from "./cardsInView";
import { ChoiceList } from "./ChoiceList";
import { CATEGORY_LABELS, WEAPON_TYPES, type Facet, type StickerKind } from "./classification";
import {
  baseList, categoryStep, effectiveCategory, facetStep, groupChoices, isWeaponCategory, primeSearch, railFacets, searchAfter,
  shownCount, sortStep, stickerKindCounts, PAGE_SIZE, type CatalogFilters, type SearchRun, type SortOrder,
} from "./filters";
import { ItemCard } from "./ItemCard";
import type { CatalogItem } from "../../model/catalog/items";

export interface CatalogBrowserProps {
  items: readonly CatalogItem[];
  favorites: ReadonlySet<string>;
  toggle: (id: string) => void;
  open: (item: CatalogItem) => void;
  favoritesOnly?: boolean;
  browse: () => void;
  status: CatalogueStatus;
  retry: () => void;
  filters: CatalogFilters;
  setFilters: Dispatch<SetStateAction<CatalogFilters>>;
  compact?: boolean;
  glovesOnly?: boolean;
  allowedCategories?: ReadonlySet<string>;
  hideTitle?: boolean;
  exportItem?: (item: CatalogItem) => void;
  duplicate?: (item: CatalogItem) => void;
  remove?: (item: CatalogItem) => void;
  selectedId?: string | null;
  hideCategories?: boolean;
  hideFavorites?: boolean;
}

const FACET_ICONS: Record<Facet, IconName> = {
  all: "catalog", weapons: "view3d", knives: "blades", gloves: "glove", stickers: "sticker", charms: "link",
  pets: "egg", agents: "eye", cases: "case", other: "squares",
};
const KIND_ICONS: Record<StickerKind, IconName> = {
  All: "sticker", Regular: "square", Foil: "sliders", Holo: "eye", Tournament: "signal", Teams: "list",
  Gold: "star", Autographs: "bookmark", Glitter: "spinner", Lenticular: "film", Embroidered: "squares",
};

const russianPlurals = new Intl.PluralRules("ru");

function itemWord(count: number, language: Language): string {
  if (language === "en") return count === 1 ? "item" : "items";
  const category = russianPlurals.select(count);
  return category === "one" ? "предмет" : category === "few" ? "предмета" : "предметов";
}

function searchPlaceholder(category: string): string {
  if (category === "stickers") return "Sticker name, finish or ID";
  if (isWeaponCategory(category)) return "Weapon name, finish or ID";
  const word = category === "all" ? "Item" : (CATEGORY_LABELS[category] ?? category).replace(/s$/, "");
  return `${word} name or ID`;
}

// The results scroll with whichever box holds them: the work area, a picker, or the results area.
function scrollToTop(element: HTMLElement | null) {
  for (let box = element; box; box = box.parentElement) {
    const overflow = getComputedStyle(box).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && box.scrollHeight > box.clientHeight) {
      box.scrollTo({ top: 0 });
      return;
    }
  }
}

const SORT_CHOICES: { value: SortOrder; label: string }[] = [
  { value: "rarity", label: "Rarity" },
  { value: "name", label: "Name A–Z" },
  { value: "catalog", label: "Catalog order" },
];

export function CatalogBrowser(props: CatalogBrowserProps) {
  const { items, favorites, toggle, open, favoritesOnly = false, browse, status, retry, filters, setFilters } = props;
  const { compact = false, glovesOnly = false, allowedCategories, hideTitle = false, selectedId = null } = props;
  const text = useText();
  const language = useLanguage();
  const number = useMemo(() => new Intl.NumberFormat(language === "ru" ? "ru-RU" : "en-US"), [language]);
  // The search runs in the keystroke's own render: filtering and the changed cards fit in one frame,
  // while a deferred render was sliced into tasks with frames and other work between them.
  const query = filters.query;
  const options = useMemo(() => ({ favoritesOnly, glovesOnly, allowedCategories }), [favoritesOnly, glovesOnly, allowedCategories]);

  const base = useMemo(() => baseList(items, favorites, options), [items, favorites, options]);
  const rail = useMemo(() => railFacets(base), [base]);
  const category = effectiveCategory(filters, options);
  // Sorting the base list once keeps category changes and keystrokes to filter passes, which keep order.
  const sorted = useMemo(() => sortStep(base, filters.sort), [base, filters.sort]);
  const narrowed = useMemo(() => categoryStep(sorted, category, filters.facet), [sorted, category, filters.facet]);
  const groups = useMemo(() => groupChoices(narrowed, category, language), [narrowed, category, language]);
  const group = groups.some((choice) => choice.value === filters.group) ? filters.group : "";
  const lastSearch = useRef<SearchRun | null>(null);
  const searched = useMemo(() => {
    lastSearch.current = searchAfter(lastSearch.current, narrowed, group, query, language);
    return lastSearch.current.result;
  }, [narrowed, group, query, language]);
  const results = useMemo(() => facetStep(searched, category, filters.facet), [searched, category, filters.facet]);
  const kinds = useMemo(() => stickerKindCounts(searched, category, filters.facet), [searched, category, filters.facet]);
  const shown = results.slice(0, shownCount(filters.page));
  const resultsArea = useRef<HTMLDivElement>(null);
  const inView = useCardsInView(resultsArea);
  const built = useCardsFirstInView(results, shown.length, inView);

  // A group the list no longer offers is dropped once the catalogue is complete.
  useEffect(() => {
    if (status === "ready" && filters.group !== "" && group === "") setFilters((current) => ({ ...current, group: "", page: 0 }));
  }, [status, filters.group, group, setFilters]);

  useEffect(() => primeSearch(narrowed, language), [narrowed, language]);

  // Scrolling back waits for the results of the new query: done before that frame is drawn, it
  // shares the frame's layout instead of forcing one more while the old results still show.
  // Finding the scrolling box forces style and layout of the new results in the middle of the
  // commit, so it is looked for only when something may have scrolled since the last time.
  const firstFilters = useRef(true);
  const mayBeScrolled = useRef(false);
  useEffect(() => {
    // A box around the view may already be scrolled when the view opens (read here, not in a keystroke).
    for (let box = resultsArea.current?.parentElement; box; box = box.parentElement) if (box.scrollTop > 0) mayBeScrolled.current = true;
    const scrolled = () => {
      mayBeScrolled.current = true;
    };
    document.addEventListener("scroll", scrolled, { capture: true, passive: true });
    return () => document.removeEventListener("scroll", scrolled, { capture: true });
  }, []);
  useLayoutEffect(() => {
    if (firstFilters.current) {
      firstFilters.current = false;
      return;
    }
    if (!mayBeScrolled.current) return;
    mayBeScrolled.current = false;
    scrollToTop(resultsArea.current);
  }, [filters.category, filters.group, query, filters.facet, filters.sort]);

  const update = (change: Partial<CatalogFilters>) => setFilters((current) => ({ ...current, ...change }));
  const showRail = !props.hideCategories && !glovesOnly;
  const showKinds = category === "stickers" && kinds.length > 0;
  const remaining = results.length - shown.length;

  return (
    <section className={compact ? "catalog-browser catalog-browser--compact" : "catalog-browser"} aria-label={favoritesOnly ? "Favorite items" : "Item catalog"}>
      {!compact && !hideTitle ? (
        <header className="catalog-browser-title">
          <h1>{favoritesOnly ? text("Избранное", "Favorites") : text("Каталог CS2", "CS2 catalog")}</h1>
        </header>
      ) : null}
      {showRail ? (
        <div className="catalog-rail" role="group" aria-label="Item categories">
          {rail.map((facet) => (
            <button
              key={facet}
              type="button"
              aria-pressed={facet === category || (facet === "weapons" && isWeaponCategory(category))}
              onClick={() => update({ category: facet, group: "", facet: "All", page: 0 })}
            >
              <Icon name={FACET_ICONS[facet]} size={16} />
              <span>{CATEGORY_LABELS[facet]}</span>
            </button>
          ))}
        </div>
      ) : null}
      {isWeaponCategory(category) ? (
        <div className="catalog-weapon-types" role="group" aria-label="Weapon types">
          {WEAPON_TYPES.map((type) => (
            <button key={type} type="button" aria-pressed={filters.facet === type} onClick={() => update({ category: "weapons", facet: type, group: "", page: 0 })}>
              {type}
            </button>
          ))}
        </div>
      ) : null}
      <div className="catalog-search">
        <Icon name="search" size={16} />
        <input
          type="search"
          aria-label="Search items"
          placeholder={searchPlaceholder(category)}
          value={filters.query}
          onChange={(event) => update({ query: event.target.value, page: 0 })}
        />
        {filters.query ? (
          <button type="button" aria-label="Clear search" title="Clear search" onClick={() => update({ query: "", page: 0 })}>
            <Icon name="cross" size={14} />
          </button>
        ) : null}
      </div>
      <div className="catalog-toolbar">
        <span className="catalog-count" role="status" aria-live="polite">
          {status === "loading" ? "Loading catalog…" : `${number.format(results.length)} ${itemWord(results.length, language)}`}
        </span>
        {category !== "stickers" && groups.length >= 2 ? (
          <ChoiceList
            label="Model"
            value={group}
            options={[{ value: "", label: "All models" }, ...groups]}
            onChange={(value) => update({ group: value, page: 0 })}
          />
        ) : null}
        <ChoiceList label="Sort items" value={filters.sort} options={SORT_CHOICES} onChange={(value) => update({ sort: value, page: 0 })} />
      </div>
      <div className={showKinds ? "catalog-browser-content catalog-browser-content--faceted" : "catalog-browser-content"}>
        {showKinds ? (
          <div className="catalog-sticker-kinds" role="group" aria-label="Sticker types">
            {kinds.map(({ kind, count }) => (
              <button key={kind} type="button" aria-pressed={filters.facet === kind} onClick={() => update({ facet: kind, page: 0 })}>
                <Icon name={KIND_ICONS[kind]} size={16} />
                <span>{kind}</span>
                <small>{`${number.format(count)} stickers`}</small>
              </button>
            ))}
          </div>
        ) : null}
        <div className="catalog-results" ref={resultsArea} tabIndex={0} aria-label="Catalog results" aria-busy={status === "loading"} data-query={query}>
          {status === "error" ? (
            <p className="catalog-message">
              {"Could not load the catalog. "}
              <button type="button" onClick={retry}>
                Try again
              </button>
            </p>
          ) : status === "loading" && results.length === 0 ? (
            <div className="catalog-grid">
              {Array.from({ length: 9 }, (_, index) => (
                <div key={index} className="item-card item-card--placeholder" aria-hidden="true" />
              ))}
            </div>
          ) : results.length === 0 ? (
            favoritesOnly && base.length === 0 ? (
              <div className="catalog-empty">
                <Icon name="star" size={28} />
                <h2>No favorites yet</h2>
                <p>Save items with the star, then find them here.</p>
                <button type="button" onClick={browse}>
                  Open catalog
                </button>
              </div>
            ) : (
              <div className="catalog-empty">
                <Icon name="search" size={28} />
                <h2>No items found</h2>
                <p>Try another name, finish or category.</p>
                {filters.query || group || filters.facet !== "All" ? (
                  <button type="button" onClick={() => update({ group: "", query: "", facet: "All", page: 0 })}>
                    Clear filters
                  </button>
                ) : null}
              </div>
            )
          ) : (
            <>
              <div className="catalog-grid">
                {shown.slice(0, built).map((item) => {
                  const key = item.favoriteCopy?.id ?? item.id;
                  return (
                    <ItemCard
                      key={key}
                      item={item}
                      favorite={favorites.has(item.id)}
                      selected={key === selectedId}
                      open={open}
                      toggle={props.hideFavorites || props.remove ? undefined : toggle}
                      exportItem={props.exportItem}
                      duplicate={props.duplicate}
                      remove={props.remove}
                    />
                  );
                })}
              </div>
              {remaining > 0 ? (
                <button type="button" className="catalog-more" onClick={() => update({ page: Math.max(0, filters.page) + 1 })}>
                  {`Show ${number.format(Math.min(PAGE_SIZE, remaining))} more ${number.format(shown.length)} / ${number.format(results.length)}`}
                </button>
              ) : null}
            </>
          )}
        </div>
      </div>
    </section>
  );
}
