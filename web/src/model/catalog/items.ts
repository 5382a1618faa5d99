// The catalogue records as the views use them: the built-in default item, the merge with the
// local prop entries, Doppler phases and the featured order.
import { isPlainObject } from "../../shared";
import { idKind, isDefaultItem } from "./itemKind";

export type Category =
  | "knives" | "gloves" | "rifles" | "pistols" | "mid" | "stickers" | "cases" | "other" | "collections"
  | "pets" | "agents" | "charms";

export interface CatalogItem {
  readonly id: string;
  readonly name: string;
  readonly subtitle?: string;
  readonly originalName: string;
  readonly category: Category;
  readonly group?: string;
  readonly image?: string;
  readonly rarity?: string;
  readonly color?: string;
  readonly defindex?: number;
  readonly paintindex?: number;
  readonly minFloat?: number;
  readonly maxFloat?: number;
  readonly contains?: readonly string[];
  readonly localProp?: boolean;
  readonly localIcon?: boolean;
  /** Set by views on a shallow copy when the card stands for an item copy. */
  readonly favoriteCopy?: ItemCopyRef;
}

/** The part of an item copy a card needs: its id, number, wear and whether it counts kills. */
export interface ItemCopyRef {
  readonly id: string;
  readonly number: number;
  readonly finish?: { seed: number; float: number };
  readonly statTrak?: boolean;
}

export const DEFAULT_ITEM: CatalogItem = Object.freeze({
  id: "skin-a7e098fc5154",
  name: "Stiletto Knife",
  subtitle: "Doppler Black Pearl",
  originalName: "Stiletto Knife | Doppler Black Pearl",
  category: "knives",
  group: "Stiletto Knife",
  defindex: 522,
  paintindex: 417,
  minFloat: 0,
  maxFloat: 0.08,
  color: "#eb4b4b",
  rarity: "Covert",
});

const GROUP_CATEGORIES: Record<string, Category> = { "Питомцы": "pets", "Агенты": "agents", "Брелоки": "charms" };

type WritableItem = { -readonly [K in keyof CatalogItem]: CatalogItem[K] };

/**
 * Moves a record into its own category, names an agent by its character and applies the record's
 * local prop entry. Changes the freshly parsed record in place: a copy of each of the tens of
 * thousands of records cost most of the catalogue's load.
 */
function mergeLocalProp(record: WritableItem, value: unknown): void {
  const entry = isPlainObject(value) ? value : undefined;
  const category = record.group !== undefined && Object.hasOwn(GROUP_CATEGORIES, record.group) ? GROUP_CATEGORIES[record.group] : record.category;
  if (!entry && category === record.category) return;
  record.category = category;
  if (category === "agents") {
    const bar = record.originalName.indexOf(" | ");
    record.subtitle = record.name;
    record.name = bar >= 0 ? record.originalName.slice(0, bar) : record.originalName;
  }
  if (!entry) return;
  if (entry.model === true) record.localProp = true;
  if (entry.icon === true) record.localIcon = true;
  if (Number.isInteger(entry.definitionIndex)) {
    record.defindex = entry.definitionIndex as number;
    record.paintindex = 0;
  }
}

const PHASES = ["Phase 1", "Phase 2", "Phase 3", "Phase 4"];
const DOPPLER_PHASES = new Map<number, string>([
  [415, "Ruby"], [416, "Sapphire"], [417, "Black Pearl"],
  ...PHASES.map((phase, at): [number, string] => [418 + at, phase]),
  [568, "Emerald"],
  ...PHASES.map((phase, at): [number, string] => [569 + at, phase]),
  [617, "Black Pearl"], [618, "Phase 2"], [619, "Sapphire"],
  ...PHASES.map((phase, at): [number, string] => [852 + at, phase]),
  [1119, "Emerald"],
  ...PHASES.map((phase, at): [number, string] => [1120 + at, phase]),
]);

export function withDopplerPhase(item: CatalogItem): CatalogItem {
  if (item.subtitle !== "Doppler" && item.subtitle !== "Gamma Doppler") return item;
  const phase = item.paintindex === undefined ? undefined : DOPPLER_PHASES.get(item.paintindex);
  if (!phase) return item;
  return { ...item, subtitle: `${item.subtitle} · ${phase}`, originalName: `${item.originalName} · ${phase}` };
}

const FEATURED_CATEGORIES: readonly Category[] = ["knives", "gloves", "rifles", "pistols", "mid", "cases", "pets", "agents", "charms", "stickers", "other"];

export function featuredOrder(items: readonly CatalogItem[]): CatalogItem[] {
  const defaultItem = items.find(isDefaultItem) ?? DEFAULT_ITEM;
  const picked = new Set<CatalogItem>([defaultItem]);
  const ordered: CatalogItem[] = [defaultItem];
  const firstThree = new Map<Category, CatalogItem[]>(FEATURED_CATEGORIES.map((category) => [category, []]));
  for (const item of items) {
    if (item === defaultItem) continue;
    const bucket = firstThree.get(item.category);
    if (bucket && bucket.length < 3) bucket.push(item);
  }
  for (const category of FEATURED_CATEGORIES) {
    for (const item of firstThree.get(category) ?? []) {
      ordered.push(item);
      picked.add(item);
    }
  }
  for (const item of items) if (!picked.has(item)) ordered.push(item);
  return ordered;
}

function readRecord(value: unknown): WritableItem | null {
  if (!isPlainObject(value) || typeof value.id !== "string" || typeof value.name !== "string") return null;
  if (typeof value.originalName !== "string" || typeof value.category !== "string") return null;
  return value as unknown as WritableItem;
}

/** Turns the two parsed files into the catalogue in featured order; the parsed records become its items. */
export function prepareCatalog(records: readonly unknown[], props: unknown): CatalogItem[] {
  const entries = isPlainObject(props) ? props : {};
  const kept: CatalogItem[] = [];
  for (const value of records) {
    const record = readRecord(value);
    if (!record || record.category === "collections") continue;
    const kind = idKind(record.id);
    if (kind === "graffiti" || kind === "highlight") continue;
    mergeLocalProp(record, Object.hasOwn(entries, record.id) ? entries[record.id] : undefined);
    kept.push(withDopplerPhase(record));
  }
  return featuredOrder(kept);
}
