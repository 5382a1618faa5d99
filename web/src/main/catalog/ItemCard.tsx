import { memo, useState, type CSSProperties } from "react";
import { Icon, useLanguage, useText } from "../../shared";
import { CATEGORY_LABELS, FALLBACK_RARITY_COLOUR, groupLabel, stickerKind } from "./classification";
import { FavoriteButton } from "./FavoriteButton";
import type { CatalogItem } from "../../model/catalog/items";
import { hasModel, idKind, isPaintItem } from "../../model/catalog/itemKind";
import { ItemImage } from "./ItemImage";
import { usePriceLabel } from "./PriceLabel";
import { useWorkspace } from "../workspace/workspaceStore";

export interface ItemCardProps {
  item: CatalogItem;
  favorite: boolean;
  selected: boolean;
  open: (item: CatalogItem) => void;
  toggle?: (id: string) => void;
  exportItem?: (item: CatalogItem) => void;
  duplicate?: (item: CatalogItem) => void;
  remove?: (item: CatalogItem) => void;
}

const joinParts = (parts: (string | undefined | null)[]) => parts.filter(Boolean).join(" · ");

export function cardTitle(item: CatalogItem): string {
  return isPaintItem(item) && item.category !== "agents" && item.subtitle ? `${item.name} | ${item.subtitle}` : item.name;
}

export const ItemCard = memo(function ItemCard({ item, favorite, selected, open, toggle, exportItem, duplicate, remove }: ItemCardProps) {
  const text = useText();
  const language = useLanguage();
  const copy = item.favoriteCopy;
  const copyLabel = copy ? `${text("Копия ", "Copy ")}${copy.number}` : "";
  const fullTitle = joinParts([item.originalName, copyLabel]);
  const price = usePriceLabel(item, copy?.finish?.float, copy?.statTrak === true);
  let second: string;
  if (idKind(item.id) === "stickerSlab") second = joinParts(["Sticker slab", item.rarity, copyLabel]);
  else if (item.category === "stickers") second = joinParts([stickerKind(item), item.rarity, copyLabel]);
  else if (isPaintItem(item) && item.category !== "agents") second = joinParts([item.group || CATEGORY_LABELS[item.category], item.rarity, copyLabel]);
  else second = joinParts([item.subtitle || (item.group ? groupLabel(item.group, language) : "") || item.rarity, copyLabel]);
  const style = { "--rarity": item.color ?? FALLBACK_RARITY_COLOUR } as CSSProperties;
  // No tooltips while the welcome is due or open: one that comes up under the resting pointer
  // before the dialog does stays drawn over it.
  const tooltips = useWorkspace("welcomeMode") === "closed";
  const tip = (words: string) => (tooltips ? words : undefined);
  // The engine keeps a shown tooltip until the pointer moves, so a click that opens another page
  // would leave the card's name over it: a pressed card drops its tooltip until the pointer leaves.
  const [pressed, setPressed] = useState(false);
  return (
    <article className={selected ? "item-card item-card--selected" : "item-card"} style={style} data-selected={selected} data-item-id={item.id}>
      <button
        type="button"
        className="item-card-open"
        title={pressed ? undefined : tip(fullTitle)}
        aria-label={`${text("Открыть ", "Open ")}${fullTitle}${price ? ` · ${price}` : ""}`}
        onPointerDown={() => setPressed(true)}
        onPointerLeave={() => setPressed(false)}
        onClick={() => open(item)}
      >
        <span className="item-card-picture">
          <ItemImage item={item} />
          {price ? <span className="item-card-price">{price}</span> : null}
        </span>
        <span className="item-card-title">{cardTitle(item)}</span>
        <span className="item-card-detail">{second}</span>
      </button>
      <span className="item-card-actions">
        {toggle ? <FavoriteButton item={item} active={favorite} toggle={toggle} tooltip={tooltips} /> : null}
        {remove ? (
          <button type="button" title={tip(text("Убрать из избранного", "Remove from Favorites"))} aria-label={`${text("Удалить ", "Remove ")}${fullTitle}`} onClick={() => remove(item)}>
            <Icon name="bin" size={16} />
          </button>
        ) : null}
        {duplicate ? (
          <button type="button" title={tip(text("Дублировать предмет", "Duplicate item"))} aria-label={`${text("Дублировать ", "Duplicate ")}${fullTitle}`} onClick={() => duplicate(item)}>
            <Icon name="squares" size={16} />
          </button>
        ) : null}
        {exportItem ? (
          <button
            type="button"
            disabled={!hasModel(item)}
            title={tip(hasModel(item) ? text("Экспорт 3D", "Export 3D") : text("Нет 3D-модели", "No 3D model"))}
            aria-label={`${text("Экспортировать ", "Export ")}${item.originalName}`}
            onClick={() => exportItem(item)}
          >
            <Icon name="download" size={16} />
          </button>
        ) : null}
      </span>
    </article>
  );
});
