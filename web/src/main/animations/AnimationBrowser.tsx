// The agent's animation browser: preset clips and the game's library, with kind, section and
// category filters, search, favourites first, and the clip the user plays.
import { useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Icon, readAgentLibrary, useLanguage, useText, type ServerContext } from "../../shared";
import { ComponentsContext } from "../root/serverCatalogue";
import type { AnimationChoice } from "../../model/animations/animationChoice";
import {
  browserRows, categoriesOf, categoryLabel, favoriteIdOf, filteredRows, searchRows, sectionLabel, sectionsOfKind, type BrowserRow,
} from "./browserRows";
import type { ClipKind } from "./clipKind";
import { readLibraryClips, type LibraryClip, type WeaponFamily } from "../../model/animations/libraryClip";
import { useRowAnchor, useSteadyPresets } from "./steadyRows";
import "./animations.css";

export const LIBRARY_READ_FAILED = "Не удалось прочитать список анимаций.";
const PAGE = 48;

export interface AnimationWorkspaceStatus {
  state: "loading" | "ready" | "error";
  /** Preset clip names of the shown agent. */
  presets: readonly string[];
  /** The library clip being prepared. */
  preparing: string | null;
  clipError: { clip: string; message: string } | null;
}

export interface AnimationBrowserProps {
  agentId: string;
  heldDefinition: number | null;
  heldFamily: WeaponFamily | null;
  weaponNames: ReadonlyMap<number, string>;
  status: AnimationWorkspaceStatus;
  selection: AnimationChoice | null;
  favorites: ReadonlySet<string>;
  toggleFavorite: (id: string) => void;
  play: (choice: AnimationChoice, fromLibrary: boolean) => void;
  source: ServerContext;
}

/** Filter state for the life of the page: the browser comes back as it was left. */
const remembered = {
  kind: "animation" as ClipKind,
  section: "all",
  category: null as string | null,
  query: "",
  matchLoadout: false,
  visible: PAGE,
  listScroll: 0,
  pageScroll: 0,
};

type Library = { agent: string; attempt: number; clips: LibraryClip[]; error: string | null; done: boolean };

// Lists read during this page life, by agent and model source: reopening the browser shows them at
// once. Failures are not kept, so the next opening reads again.
const readLists = new Map<string, LibraryClip[]>();

function useLibrary(agentId: string, source: ServerContext, attempt: number): Library {
  const [library, setLibrary] = useState<Library>({ agent: "", attempt: -1, clips: [], error: null, done: false });
  const { server, clientOnly, library: path } = source;
  useEffect(() => {
    let left = false;
    const cacheKey = JSON.stringify([agentId, server, clientOnly, path ?? null]);
    const known = attempt === 0 ? readLists.get(cacheKey) : undefined;
    if (known) {
      setLibrary({ agent: agentId, attempt, clips: known, error: null, done: true });
      return;
    }
    readAgentLibrary({ server, clientOnly, ...(path ? { library: path } : {}) }, agentId, null).then(
      (answer) => {
        if (left) return;
        const clips = readLibraryClips(answer);
        readLists.set(cacheKey, clips);
        setLibrary({ agent: agentId, attempt, clips, error: null, done: true });
      },
      (error: unknown) => {
        if (left) return;
        const text = typeof error === "string" ? error : error instanceof Error && error.message ? error.message : LIBRARY_READ_FAILED;
        setLibrary({ agent: agentId, attempt, clips: [], error: text, done: true });
      },
    );
    return () => {
      left = true;
    };
  }, [agentId, attempt, server, clientOnly, path]);
  return library;
}

const fileName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

export function AnimationBrowser(props: AnimationBrowserProps) {
  const { agentId, status, selection, favorites, toggleFavorite, play } = props;
  const text = useText();
  const english = useLanguage() === "en";
  const components = useContext(ComponentsContext);
  const [attempt, setAttempt] = useState(0);
  const library = useLibrary(agentId, props.source, attempt);
  const current = library.agent === agentId && library.attempt === attempt && library.done;
  const [filters, setFilters] = useState(() => ({ ...remembered }));
  const list = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);

  useEffect(() => {
    Object.assign(remembered, filters);
  }, [filters]);

  const clips = useMemo(() => {
    const served = props.source.server && components ? components.agentClips : null;
    return served ? library.clips.filter((clip) => Object.hasOwn(served, clip.id)) : library.clips;
  }, [library.clips, props.source.server, components]);
  const presets = useSteadyPresets(status.state, status.presets);
  const rows = useMemo(
    () => browserRows(presets, clips, { english, heldDefinition: props.heldDefinition, heldFamily: props.heldFamily, weaponNames: props.weaponNames }),
    [presets, clips, english, props.heldDefinition, props.heldFamily, props.weaponNames],
  );
  const narrowed = useMemo(() => filteredRows(rows, filters), [rows, filters]);
  const categories = useMemo(() => categoriesOf(narrowed, english), [narrowed, english]);
  const results = useMemo(() => {
    const found = searchRows(narrowed, filters.category, filters.query);
    return [...found.filter((row) => favorites.has(favoriteIdOf(row))), ...found.filter((row) => !favorites.has(favoriteIdOf(row)))];
  }, [narrowed, filters.category, filters.query, favorites]);
  const favoriteCount = results.filter((row) => favorites.has(favoriteIdOf(row))).length;
  const shown = results.slice(0, filters.visible);
  const sections = sectionsOfKind(rows, filters.kind);
  useRowAnchor(list, presets, selection ? `${selection.source}/${selection.clip}` : null);

  // Scroll positions come back once the list is in.
  const restored = useRef(false);
  useLayoutEffect(() => {
    if (restored.current || !current) return;
    restored.current = true;
    if (list.current) list.current.scrollTop = remembered.listScroll;
    const page = list.current?.closest(".studio-panel-body");
    if (page) page.scrollTop = remembered.pageScroll;
  }, [current]);

  const change = (next: Partial<typeof filters>) => {
    setFilters((now) => ({ ...now, ...next, visible: PAGE }));
    if (list.current) list.current.scrollTop = 0;
    remembered.listScroll = 0;
  };

  const playRow = (row: BrowserRow) => {
    play({ clip: row.id, source: row.source, label: row.name, loop: selection?.loop ?? true, ...(row.equipment ? { equipment: row.equipment } : {}) }, true);
  };

  const focusRow = (index: number) => {
    const buttons = list.current?.querySelectorAll<HTMLButtonElement>(".animation-row-play");
    if (!buttons || buttons.length === 0) return;
    buttons[Math.max(0, Math.min(buttons.length - 1, index))].focus();
  };
  const onRowKey = (event: KeyboardEvent<HTMLElement>, index: number) => {
    const moves: Record<string, number> = { ArrowUp: index - 1, ArrowDown: index + 1, Home: 0, End: shown.length - 1 };
    if (!(event.key in moves)) return;
    event.preventDefault();
    focusRow(moves[event.key]);
  };
  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      focusRow(0);
    } else if (event.key === "Enter" && results[0]) {
      event.preventDefault();
      playRow(results[0]);
    } else if (event.key === "Escape" && filters.query) {
      event.preventDefault();
      event.stopPropagation();
      change({ query: "" });
    }
  };

  const selectedRow = selection ? rows.find((row) => row.id === selection.clip && row.source === selection.source) : undefined;
  const clipError = selection && status.clipError?.clip === selection.clip ? status.clipError : null;
  const preparing = selection && status.preparing === selection.clip;

  const renderRow = (row: BrowserRow, index: number) => {
    const favoriteId = favoriteIdOf(row);
    const favorite = favorites.has(favoriteId);
    const selected = selection?.clip === row.id && selection.source === row.source;
    const tip = favorite ? text("Убрать из избранного", "Remove from favorites") : text("В избранное", "Add to favorites");
    const category = row.source === "preset" ? text("Быстрое действие", "Preset action") : `${text(...categoryLabel(row.category))} · ${fileName(row.detail)}`;
    return (
      <li key={`${row.source}/${row.id}`} className="animation-row" data-row={`${row.source}/${row.id}`} data-clip={row.id} data-compatible={row.compatible}>
        <button
          type="button"
          className="animation-row-play"
          title={row.detail}
          aria-pressed={selected}
          disabled={!current && row.source === "library"}
          onClick={() => playRow(row)}
          onKeyDown={(event) => onRowKey(event, index)}
        >
          <Icon name={status.preparing === row.id ? "spinner" : "play"} size={16} />
          <span className="animation-row-name">{row.name}</span>
          <span className="animation-row-detail">{category}</span>
          {row.additive ? <span className="animation-row-layer">{text("Слой", "Layer")}</span> : null}
        </button>
        <button type="button" className={favorite ? "favorite-button favorite-button--active" : "favorite-button"} aria-pressed={favorite} title={tip} aria-label={`${tip} — ${row.name}`} onClick={() => toggleFavorite(favoriteId)}>
          <Icon name="star" size={16} fill={favorite ? "currentColor" : "none"} />
        </button>
      </li>
    );
  };

  return (
    <div className="animation-browser" data-agent={agentId}>
      <div className="animation-kind" role="group" aria-label={text("Тип клипа", "Clip type")}>
        {(["animation", "pose"] as const).map((kind) => (
          <button key={kind} type="button" aria-pressed={filters.kind === kind} onClick={() => change({ kind, section: "all", category: null })}>
            {kind === "animation" ? text("Анимации", "Animations") : text("Позы", "Poses")}
          </button>
        ))}
      </div>
      <div className="animation-sections" role="group" aria-label={text("Разделы анимаций", "Animation sections")}>
        {sections.map((section) => (
          <button key={section} type="button" aria-pressed={filters.section === section} onClick={() => change({ section, category: null })}>
            {text(...sectionLabel(section))}
          </button>
        ))}
      </div>
      {categories.length > 1 ? (
        <div className="animation-categories" role="group" aria-label={text("Категории анимаций", "Animation category")}>
          <button type="button" aria-pressed={filters.category === null} onClick={() => change({ category: null })}>
            {text("Все категории", "All categories")}
          </button>
          {categories.map((category) => (
            <button key={category.key} type="button" aria-pressed={filters.category === category.key} onClick={() => change({ category: category.key })}>
              {category.label}
            </button>
          ))}
        </div>
      ) : null}
      <label className="animation-match">
        <input type="checkbox" checked={filters.matchLoadout} onChange={(event) => change({ matchLoadout: event.target.checked, category: null })} />
        <span>{text("По снаряжению", "Match loadout")}</span>
      </label>
      <input
        ref={search}
        type="search"
        className="animation-search"
        aria-label={text("Поиск анимаций", "Search animations")}
        placeholder={text("Поиск по названию или пути", "Search by name or path")}
        value={filters.query}
        onChange={(event) => change({ query: event.target.value })}
        onKeyDown={onSearchKey}
      />
      <p className="animation-count" role="status">
        {library.error && current ? null : current ? `${text("Клипы:", "Clips:")} ${results.length}` : text("Читаем список из файлов CS2…", "Reading the list from CS2 files…")}
      </p>
      {library.error && current ? (
        <div className="animation-error" role="alert">
          <span>{library.error}</span>
          <button type="button" onClick={() => setAttempt((value) => value + 1)}>
            {text("Повторить", "Retry")}
          </button>
        </div>
      ) : null}
      <div
        ref={list}
        className="animation-list"
        onScroll={(event) => {
          remembered.listScroll = event.currentTarget.scrollTop;
          const page = event.currentTarget.closest(".studio-panel-body");
          if (page) remembered.pageScroll = page.scrollTop;
        }}
      >
        {current && results.length === 0 ? <p className="animation-empty">{text("Клипы не найдены. Попробуйте другой запрос или фильтр.", "No clips found. Try another search or filter.")}</p> : null}
        {favoriteCount > 0 ? <h4>{text("Избранные", "Favorites")}</h4> : null}
        <ul>{shown.slice(0, favoriteCount).map((row, index) => renderRow(row, index))}</ul>
        {favoriteCount > 0 && shown.length > favoriteCount ? <h4>{text("Остальные", "Other clips")}</h4> : null}
        <ul>{shown.slice(favoriteCount).map((row, index) => renderRow(row, index + favoriteCount))}</ul>
        {results.length > shown.length ? (
          <button type="button" className="animation-more" onClick={() => setFilters((now) => ({ ...now, visible: now.visible + PAGE }))}>
            {`${text("Показать ещё", "Show more")} ${Math.min(PAGE, results.length - shown.length)}`}
          </button>
        ) : null}
      </div>
      {clipError ? (
        <p className="animation-note" role="alert">{clipError.message}</p>
      ) : preparing ? (
        <p className="animation-note">{text("Подготовка клипа…", "Preparing clip…")}</p>
      ) : selectedRow && !selectedRow.compatible ? (
        <p className="animation-note">{text("Клип рассчитан на другое снаряжение. Хват может отличаться.", "This clip uses another loadout. The grip may differ.")}</p>
      ) : null}
    </div>
  );
}
