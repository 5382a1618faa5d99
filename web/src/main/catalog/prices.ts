// Market price estimates: the snapshot file of the resource server, its validation and the lookup
// of an item's market name.
import { isPlainObject, type Language } from "../../shared";
import type { CatalogItem } from "../../model/catalog/items";
import { idKind } from "../../model/catalog/itemKind";
import { WEAR_GRADES, wearGrade } from "../../model/catalog/wear";

export const MARKET_PRICES_PATH = "v2/market-prices.json";
export const EMPTY_SNAPSHOT_TEXT = "Market estimate snapshot is empty.";
export const INVALID_SNAPSHOT_TEXT = "Invalid market estimate snapshot.";
const LATEST_TIME = 8_640_000_000_000;

export type PriceEntry = readonly [usd: number, rub: number, days: 7 | 30];

export interface MarketSnapshot {
  version: 1;
  updatedAt: number;
  prices: ReadonlyMap<string, PriceEntry>;
}

export interface PriceQuote {
  amount: number;
  days: 7 | 30;
  from: boolean;
}

export type PriceVariant = "normal" | "stattrak" | "souvenir";

const positive = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value) && value > 0;

function readEntry(value: unknown): PriceEntry | null {
  if (!Array.isArray(value) || value.length !== 3) return null;
  const [usd, rub, days] = value as unknown[];
  if (!positive(usd) || !positive(rub) || (days !== 7 && days !== 30)) return null;
  return [usd, rub, days];
}

/** Validates a parsed snapshot; throws the refusal text when it cannot be used. */
export function readSnapshot(value: unknown): MarketSnapshot {
  if (!isPlainObject(value) || value.version !== 1 || !isPlainObject(value.prices)) throw new Error(INVALID_SNAPSHOT_TEXT);
  const { updatedAt } = value;
  if (typeof updatedAt !== "number" || !Number.isSafeInteger(updatedAt) || updatedAt <= 0 || updatedAt > LATEST_TIME) throw new Error(INVALID_SNAPSHOT_TEXT);
  const prices = new Map<string, PriceEntry>();
  for (const [key, entry] of Object.entries(value.prices)) {
    const read = readEntry(entry);
    if (read) prices.set(key, read);
  }
  if (prices.size === 0) throw new Error(EMPTY_SNAPSHOT_TEXT);
  return { version: 1, updatedAt, prices };
}

const PHASE_SUFFIX = /^(.*Doppler)(?: | · )(Phase [1-4]|Ruby|Sapphire|Black Pearl|Emerald)$/;
const STAR = "★ ";

export function marketName(item: CatalogItem, variant?: PriceVariant): { name: string; phase: string | null } {
  const split = PHASE_SUFFIX.exec(item.originalName);
  const base = split ? split[1] : item.originalName;
  const star = base.startsWith(STAR) || item.category === "knives" || item.category === "gloves" ? STAR : "";
  const plain = base.startsWith(STAR) ? base.slice(STAR.length) : base;
  if (!variant) return { name: star + plain, phase: split ? split[2] : null };
  const bare = plain.replace(/^(StatTrak™ |Souvenir )/, "");
  const prefix = variant === "stattrak" ? "StatTrak™ " : variant === "souvenir" ? "Souvenir " : "";
  return { name: star + prefix + bare, phase: split ? split[2] : null };
}

export function lookupPrice(snapshot: MarketSnapshot, item: CatalogItem, language: Language, wear?: number, variant?: PriceVariant): PriceQuote | null {
  if (idKind(item.id) !== "skin" || item.paintindex === undefined) return null;
  if (item.paintindex === 0 && item.category !== "knives") return null;
  const { name, phase } = marketName(item, variant);
  const column = language === "ru" ? 1 : 0;
  const entry = (key: string) => snapshot.prices.get(phase ? `${key}\t${phase}` : key);
  const quote = (found: PriceEntry | undefined, from: boolean): PriceQuote | null => (found ? { amount: found[column], days: found[2], from } : null);
  if (item.paintindex === 0) return quote(entry(name), false);
  const min = item.minFloat ?? 0;
  const max = item.maxFloat ?? 1;
  if (wear !== undefined) {
    if (!Number.isFinite(wear) || wear < min || wear > max) return null;
    return quote(entry(`${name} (${wearGrade(wear).en})`), false);
  }
  let best: PriceEntry | undefined;
  for (const grade of WEAR_GRADES) {
    if (grade.start > max || grade.end <= min) continue;
    const found = entry(`${name} (${grade.en})`);
    if (found && (!best || found[column] < best[column])) best = found;
  }
  return quote(best, true);
}

/** Whole amounts without cents; any other amount with both digits of its cents ("$1,480.50"). */
export function formatPrice(amount: number, language: Language): string {
  const cents = Math.round(amount * 100) % 100 === 0 ? 0 : 2;
  return new Intl.NumberFormat(language === "ru" ? "ru-RU" : "en-US", {
    style: "currency", currency: language === "ru" ? "RUB" : "USD", minimumFractionDigits: cents, maximumFractionDigits: cents,
  }).format(amount);
}

export function priceLabelText(quote: PriceQuote | null, language: Language): string | null {
  if (!quote) return null;
  const lead = quote.from ? (language === "ru" ? "от " : "from ") : "≈ ";
  return lead + formatPrice(quote.amount, language);
}
