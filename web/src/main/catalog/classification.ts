// Classification tables of the catalogue: facets, labels, group translations, rarity ranks,
// weapon types and sticker kinds.
import { autographs, teams, tournament } from "virtual:velmora-sticker-lists";
import type { Language } from "../../shared";
import type { CatalogItem, Category } from "../../model/catalog/items";
import { idKind, isPaintItem } from "../../model/catalog/itemKind";

export const FACETS = ["all", "weapons", "knives", "gloves", "stickers", "charms", "pets", "agents", "cases", "other"] as const;
export type Facet = (typeof FACETS)[number];

export const CATEGORY_LABELS: Record<string, string> = {
  all: "All", weapons: "Weapons", knives: "Knives", gloves: "Gloves", rifles: "Rifles", pistols: "Pistols",
  mid: "SMGs & heavy", cases: "Cases", pets: "Pets", agents: "Agents", charms: "Charms", stickers: "Stickers",
  other: "Other", collections: "Collections",
};

export const WEAPON_CATEGORIES: ReadonlySet<string> = new Set(["rifles", "pistols", "mid"]);
export const isWeaponItem = (item: CatalogItem) => WEAPON_CATEGORIES.has(item.category);

/** Sticker slabs sit under "other"; every other item under its own category. */
export function facetCategory(item: CatalogItem): Category {
  return idKind(item.id) === "stickerSlab" ? "other" : item.category;
}

const GROUP_LABELS: Record<string, string> = {
  "Наклейки": "Stickers", "Капсулы для наклеек": "Sticker capsules", "Агенты": "Agents", "Граффити": "Graffiti",
  "Музыкальные наборы": "Music kits", "Нашивки": "Patches", "Брелоки": "Charms", "Коллекционные предметы": "Collectibles",
  "Ключи": "Keys", "Базовые модели": "Base models", "Моменты": "Highlights", "Питомцы": "Pets",
};

export function groupLabel(group: string, language: Language): string {
  return language === "en" && Object.hasOwn(GROUP_LABELS, group) ? GROUP_LABELS[group] : group;
}

const RARITY_RANKS = new Map(
  ["contraband", "extraordinary", "covert", "master", "exotic", "classified", "superior", "remarkable", "restricted",
    "exceptional", "high", "mil-spec", "industrial", "consumer"].map((name, rank) => [name, rank]),
);
export const LAST_RARITY_RANK = 14;
export const FALLBACK_RARITY_COLOUR = "#8266a1";

export function rarityRank(rarity: string | undefined): number {
  if (rarity === undefined) return LAST_RARITY_RANK;
  const name = rarity.trim().toLowerCase().replace(/[ -]grade$/, "");
  return RARITY_RANKS.get(name) ?? LAST_RARITY_RANK;
}

export const WEAPON_TYPES = ["All", "Rifles", "Pistols", "Sniper rifles", "SMGs", "Heavy"] as const;
export type WeaponType = (typeof WEAPON_TYPES)[number];
const SNIPERS = new Set([9, 11, 38, 40]);
const HEAVY = new Set([14, 25, 27, 28, 29, 35]);

export function weaponType(item: CatalogItem): WeaponType {
  if (item.defindex !== undefined && SNIPERS.has(item.defindex)) return "Sniper rifles";
  if (item.defindex !== undefined && HEAVY.has(item.defindex)) return "Heavy";
  if (item.category === "pistols") return "Pistols";
  if (item.category === "mid") return "SMGs";
  return "Rifles";
}

export const STICKER_KINDS = ["All", "Regular", "Foil", "Holo", "Tournament", "Teams", "Gold", "Autographs", "Glitter", "Lenticular", "Embroidered"] as const;
export type StickerKind = (typeof STICKER_KINDS)[number];

const NUMBER_LISTS: Partial<Record<StickerKind, ReadonlySet<number>>> = {
  Tournament: new Set(tournament),
  Teams: new Set(teams),
  Autographs: new Set(autographs),
};
const FINISH_WORD = /\((foil|holo|gold|glitter|lenticular|embroidered)\)/i;
const STICKER_NUMBER = /^sticker-(\d+)$/;

/** The finish word of a sticker: "Regular" unless its full name carries one in parentheses. */
export function stickerKind(item: CatalogItem): StickerKind {
  const match = FINISH_WORD.exec(item.originalName);
  if (!match) return "Regular";
  const word = match[1].toLowerCase();
  return STICKER_KINDS.find((kind) => kind.toLowerCase() === word) ?? "Regular";
}

function stickerNumber(item: CatalogItem): number | null {
  const number = STICKER_NUMBER.exec(item.id);
  return number === null ? null : Number(number[1]);
}

export function isStickerOfKind(item: CatalogItem, kind: StickerKind): boolean {
  if (kind === "All") return true;
  const list = NUMBER_LISTS[kind];
  if (list) {
    const number = stickerNumber(item);
    return number !== null && list.has(number);
  }
  return stickerKind(item) === kind;
}

/** Every kind the sticker belongs to, in button order; its number and finish word read once. */
export function stickerKindsOf(item: CatalogItem): StickerKind[] {
  const number = stickerNumber(item);
  const finish = stickerKind(item);
  return STICKER_KINDS.filter((kind) => {
    const list = NUMBER_LISTS[kind];
    return kind === "All" || (list ? number !== null && list.has(number) : finish === kind);
  });
}

export { isPaintItem };
