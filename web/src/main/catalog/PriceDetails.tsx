// The collapsible market estimate of an item at a wear, with its three variants.
import { useLanguage, useText } from "../../shared";
import type { CatalogItem } from "../../model/catalog/items";
import { formatPrice, lookupPrice, type PriceVariant } from "./prices";
import { useMarketSnapshot } from "./PriceProvider";

const VARIANTS: { variant: PriceVariant; ru: string; en: string }[] = [
  { variant: "normal", ru: "Обычный", en: "Normal" },
  { variant: "stattrak", ru: "StatTrak™", en: "StatTrak™" },
  { variant: "souvenir", ru: "Souvenir", en: "Souvenir" },
];

export function PriceDetails({ item, wear, statTrak = false }: { item: CatalogItem; wear: number; statTrak?: boolean }) {
  const snapshot = useMarketSnapshot();
  const language = useLanguage();
  const text = useText();
  if (!snapshot) return null;
  const quoted = VARIANTS.map((entry) => ({ ...entry, quote: lookupPrice(snapshot, item, language, wear, entry.variant) })).filter((entry) => entry.quote);
  if (quoted.length === 0) return null;
  const current = quoted.find((entry) => entry.variant === (statTrak ? "stattrak" : "normal"));
  const updated = new Intl.DateTimeFormat(language === "ru" ? "ru-RU" : "en-US", { dateStyle: "medium", timeStyle: "short" }).format(new Date(snapshot.updatedAt * 1000));
  return (
    <details className="price-details">
      <summary title={text("Ориентировочная рыночная цена", "Estimated market price")}>
        {current?.quote ? (
          <>
            <span>{`≈ ${formatPrice(current.quote.amount, language)}`}</span>
            {statTrak ? <span className="price-details-mark">StatTrak™</span> : null}
          </>
        ) : (
          text("Оценка рынка", "Market estimate")
        )}
      </summary>
      <p>{text("Базовая оценка", "Base estimate")}</p>
      <ul>
        {quoted.map((entry) => (
          <li key={entry.variant}>
            <span>{language === "ru" ? entry.ru : entry.en}</span>
            <span>{formatPrice(entry.quote!.amount, language)}</span>
            <small>{`${entry.quote!.days}${text(" дн.", " days")}`}</small>
          </li>
        ))}
      </ul>
      <p className="price-details-note">{`${text("Медиана продаж", "Median sale price")} · ${text("Обновлено ", "Updated ")}${updated}`}</p>
    </details>
  );
}
