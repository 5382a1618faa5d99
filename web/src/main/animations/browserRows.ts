// The rows of the animation browser: preset and library clips with their sections, categories,
// equipment and the normalised text the search matches against.
import { animationLabel, clipKind, kindOfName, type ClipKind } from "./clipKind";
import { clipEquipment, fitsEquipment, type Equipment, type LibraryClip, type WeaponFamily } from "../../model/animations/libraryClip";

export type TextPair = readonly [string, string];

export const SECTIONS: readonly (readonly [string, string, string])[] = [
  ["all", "Все", "All"],
  ["preset", "Быстрые", "Presets"],
  ["world", "В матче", "In match"],
  ["ui", "Меню и раунды", "Menus and rounds"],
  ["companions", "Питомцы", "Pets"],
  ["other", "Прочее", "Other"],
];

const CATEGORY_ROWS: readonly (readonly [string[], string, string])[] = [
  [["locomotion", "movement"], "Перемещение", "Movement"],
  [["idle", "poses"], "Стойки и позы", "Stances and poses"],
  [["weapon", "combat", "weapon_actions"], "Действия с оружием", "Weapon actions"],
  [["equip"], "Экипировка", "Equip"],
  [["reload"], "Перезарядка", "Reload"],
  [["draw"], "Доставание", "Draw"],
  [["aim"], "Прицеливание", "Aim"],
  [["ladder"], "Лестницы", "Ladders"],
  [["turn"], "Повороты", "Turns"],
  [["jumps", "jump"], "Прыжки", "Jumps"],
  [["reactions"], "Реакции", "Reactions"],
  [["death"], "Падения", "Falls"],
  [["additive", "additive_anims"], "Слои", "Layers"],
  [["shared"], "Общие", "Shared"],
  [["main_menu"], "Главное меню", "Main menu"],
  [["buy_menu"], "Меню покупки", "Buy menu"],
  [["team_select"], "Выбор команды", "Team selection"],
  [["end_round"], "Конец раунда", "Round end"],
  [["intro_anims"], "Начало раунда", "Round start"],
  [["inventory_pose"], "Позы инвентаря", "Inventory poses"],
  [["mvp"], "Лучший игрок", "MVP"],
  [["wingman"], "Напарники", "Wingman"],
  [["rush"], "Rush", "Rush"],
  [["rifle"], "Винтовки и ПП", "Rifles and SMGs"],
  [["knife"], "Ножи", "Knives"],
  [["pistol"], "Пистолеты", "Pistols"],
  [["grenade"], "Гранаты", "Grenades"],
  [["equipment"], "Снаряжение", "Equipment"],
  [["other"], "Прочие", "Other"],
  [["companions", "pet"], "Питомцы", "Pets"],
  [["chicken"], "Курицы", "Chickens"],
  [["egg"], "Яйцо", "Egg"],
];
const CATEGORY_LABELS = new Map<string, TextPair>(CATEGORY_ROWS.flatMap(([keys, ru, en]) => keys.map((key) => [key, [ru, en] as const] as const)));

export function categoryLabel(key: string): TextPair {
  const known = CATEGORY_LABELS.get(key);
  if (known) return known;
  const plain = key.replace(/[_-]/g, " ");
  return [plain, plain];
}

export function sectionLabel(id: string): TextPair {
  const row = SECTIONS.find(([key]) => key === id);
  return row ? [row[1], row[2]] : [id, id];
}

const SYNONYMS: readonly (readonly [RegExp, string])[] = [
  [/idle|pose|stand/, "покой стойка поза"],
  [/walk|strafe/, "ходьба шаг движение"],
  [/run|sprint/, "бег движение"],
  [/crouch|duck/, "сидя присед пригнуться"],
  [/jump|land|fall/, "прыжок приземление падение"],
  [/ladder/, "лестница подъём спуск"],
  [/turn/, "поворот"],
  [/reload/, "перезарядка"],
  [/shoot|fire/, "выстрел"],
  [/draw|deploy|equip/, "достать оружие экипировка"],
  [/inspect|lookat/, "осмотр"],
  [/aim/, "прицеливание"],
  [/flinch|react/, "реакция попадание"],
  [/death|die/, "падение смерть"],
  [/wave|celebrat|victory/, "жест приветствие победа"],
  [/knife|stab|slash/, "нож удар"],
  [/grenade|throw/, "граната бросок"],
];

/** The Russian words a file name adds to the search text. */
export function synonymWords(fileName: string): string {
  return SYNONYMS.filter(([pattern]) => pattern.test(fileName)).map(([, words]) => words).join(" ");
}

/** NFKC, lower case, "ё" as "е", every run of "_", "/", "." or "-" a blank. */
export function normalizeClipSearch(text: string): string {
  return text.normalize("NFKC").toLocaleLowerCase().replaceAll("ё", "е").replace(/[_/.-]+/g, " ");
}

export interface BrowserRow {
  id: string;
  source: "library" | "preset";
  name: string;
  detail: string;
  section: string;
  category: string;
  compatible: boolean;
  equipment: Equipment | undefined;
  gear: string;
  additive: boolean;
  kind: ClipKind;
  /** The normalised search text. */
  search: string;
}

export const favoriteIdOf = (row: { source: string; id: string }) => `agent/${row.source}/${row.id}`;

const fileNameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

export interface RowContext {
  english: boolean;
  heldDefinition: number | null;
  heldFamily: WeaponFamily | null;
  weaponNames: ReadonlyMap<number, string>;
}

function searchTextOf(row: Omit<BrowserRow, "search">, fileName: string): string {
  const [categoryRu, categoryEn] = row.source === "preset" ? sectionLabel("preset") : categoryLabel(row.category);
  const [sectionRu, sectionEn] = sectionLabel(row.section);
  return normalizeClipSearch([row.name, row.detail, row.gear, categoryRu, categoryEn, sectionRu, sectionEn, synonymWords(fileName)].join(" "));
}

export function presetRow(name: string, context: RowContext): BrowserRow {
  const row = {
    id: name, source: "preset" as const, name: animationLabel(name, context.english), detail: name, section: "preset", category: "preset",
    compatible: true, equipment: undefined, gear: "", additive: false, kind: kindOfName(name),
  };
  return { ...row, search: searchTextOf(row, name) };
}

export function libraryRow(clip: LibraryClip, context: RowContext): BrowserRow {
  const equipment = clipEquipment(clip);
  const gear = equipment.kind === "bomb"
    ? "C4 Бомба"
    : (clip.weaponDefinitionIndexes ?? []).map((index) => context.weaponNames.get(index)).filter((name): name is string => !!name).join(" ");
  const row = {
    id: clip.id, source: "library" as const, name: clip.label, detail: clip.path, section: clip.group, category: clip.category,
    compatible: fitsEquipment(equipment, context.heldDefinition, context.heldFamily), equipment, gear, additive: clip.additive === true, kind: clipKind(clip),
  };
  return { ...row, search: searchTextOf(row, fileNameOf(clip.path)) };
}

const sectionOrder = (section: string) => {
  const at = SECTIONS.findIndex(([id]) => id === section);
  return at < 0 ? SECTIONS.length : at;
};

/** Preset rows, then library rows ordered by section (stable within a section). */
export function browserRows(presets: readonly string[], clips: readonly LibraryClip[], context: RowContext): BrowserRow[] {
  const library = clips.map((clip) => libraryRow(clip, context));
  const ordered = library.map((row, index) => ({ row, index })).sort((a, b) => sectionOrder(a.row.section) - sectionOrder(b.row.section) || a.index - b.index);
  return [...presets.map((name) => presetRow(name, context)), ...ordered.map((entry) => entry.row)];
}

export interface BrowserFilters {
  kind: ClipKind;
  section: string;
  category: string | null;
  query: string;
  matchLoadout: boolean;
}

/** Rows of the kind, section and equipment filters, before the category and the query. */
export function filteredRows(rows: readonly BrowserRow[], filters: BrowserFilters): BrowserRow[] {
  return rows.filter(
    (row) => row.kind === filters.kind && (filters.section === "all" || row.section === filters.section) && (!filters.matchLoadout || row.compatible),
  );
}

/** Every term of the query in the row's text, within the chosen category. */
export function searchRows(rows: readonly BrowserRow[], category: string | null, query: string): BrowserRow[] {
  const terms = normalizeClipSearch(query).split(/\s+/).filter(Boolean);
  // A plain loop: this runs over every row on each keystroke.
  const found: BrowserRow[] = [];
  for (const row of rows) {
    if (category !== null && row.category !== category) continue;
    let matches = true;
    for (const term of terms) {
      if (!row.search.includes(term)) {
        matches = false;
        break;
      }
    }
    if (matches) found.push(row);
  }
  return found;
}

/** The sections that have rows of the kind ("all" always first). */
export function sectionsOfKind(rows: readonly BrowserRow[], kind: ClipKind): string[] {
  const present = new Set(rows.filter((row) => row.kind === kind).map((row) => row.section));
  const known = SECTIONS.map(([id]) => id).filter((id) => id === "all" || present.has(id));
  const others = [...present].filter((id) => !SECTIONS.some(([key]) => key === id));
  return [...known, ...others];
}

/** Categories of the library rows left, labelled and sorted by label in the language. */
export function categoriesOf(rows: readonly BrowserRow[], english: boolean): { key: string; label: string }[] {
  const keys = [...new Set(rows.filter((row) => row.source === "library").map((row) => row.category))];
  const language = english ? "en" : "ru";
  return keys.map((key) => ({ key, label: categoryLabel(key)[english ? 1 : 0] })).sort((a, b) => a.label.localeCompare(b.label, language));
}
