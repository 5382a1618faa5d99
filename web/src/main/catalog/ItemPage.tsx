// The page of an item without its own 3D model, or of a case with its contents.
import { Icon, useText } from "../../shared";
import { FavoriteButton } from "./FavoriteButton";
import { ItemCard } from "./ItemCard";
import { ItemImage } from "./ItemImage";
import type { CatalogItem } from "../../model/catalog/items";
import { hasModel } from "../../model/catalog/itemKind";
import { PriceDetails } from "./PriceDetails";
import { untouchedFinish, type Finish } from "../../model/catalog/wear";

export interface ItemPageProps {
  item: CatalogItem;
  favorite: boolean;
  toggleFavorite: () => void;
  back: () => void;
  byId: ReadonlyMap<string, CatalogItem>;
  favorites: ReadonlySet<string>;
  toggle: (id: string) => void;
  open: (item: CatalogItem) => void;
  openIn3d?: (item: CatalogItem) => void;
  finish?: Finish;
}

export function ItemPage({ item, favorite, toggleFavorite, back, byId, favorites, toggle, open, openIn3d, finish }: ItemPageProps) {
  const text = useText();
  const contents = (item.contains ?? []).map((id) => byId.get(id)).filter((entry): entry is CatalogItem => entry !== undefined);
  const wear = (finish ?? untouchedFinish(item)).float;
  return (
    <article className="item-page" aria-label={item.originalName}>
      <button type="button" className="item-page-back" onClick={back}>
        <Icon name="arrowBack" size={16} />
        {text("Назад", "Back")}
      </button>
      <header className="item-page-head">
        <div>
          <h1>{item.name}</h1>
          {item.subtitle ? <p className="item-page-subtitle">{item.subtitle}</p> : null}
        </div>
        <FavoriteButton item={item} active={favorite} toggle={toggleFavorite} />
      </header>
      <div className="item-page-picture">
        <ItemImage item={item} eager />
      </div>
      <div className="item-page-facts">
        {hasModel(item) && openIn3d ? (
          <button type="button" className="item-page-open3d" onClick={() => openIn3d(item)}>
            <Icon name="view3d" size={16} />
            {text("Открыть в 3D", "Open in 3D")}
          </button>
        ) : (
          <p>{text("Отдельная 3D-модель отсутствует в архиве CS2.", "The CS2 archive has no separate 3D model for this item.")}</p>
        )}
        {item.rarity ? (
          <p className="item-page-rarity" style={item.color ? { color: item.color } : undefined}>
            {item.rarity}
          </p>
        ) : null}
        <PriceDetails item={item} wear={wear} />
      </div>
      {contents.length > 0 ? (
        <section className="item-page-contents">
          <h2>{text("Содержимое", "Contents")}</h2>
          <div className="catalog-grid">
            {contents.map((entry) => (
              <ItemCard key={entry.id} item={entry} favorite={favorites.has(entry.id)} selected={false} open={open} toggle={toggle} />
            ))}
          </div>
        </section>
      ) : null}
    </article>
  );
}
