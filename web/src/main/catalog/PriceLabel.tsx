import { useLanguage } from "../../shared";
import type { CatalogItem } from "../../model/catalog/items";
import { lookupPrice, priceLabelText, type MarketSnapshot } from "./prices";
import { useMarketSnapshot } from "./PriceProvider";

export function priceLabel(snapshot: MarketSnapshot | null, item: CatalogItem, language: "ru" | "en", wear?: number, statTrak = false): string | null {
  if (!snapshot) return null;
  return priceLabelText(lookupPrice(snapshot, item, language, wear, statTrak ? "stattrak" : undefined), language);
}

export function usePriceLabel(item: CatalogItem, wear?: number, statTrak = false): string | null {
  const snapshot = useMarketSnapshot();
  const language = useLanguage();
  return priceLabel(snapshot, item, language, wear, statTrak);
}
