import { Icon, useText } from "../../shared";
import type { CatalogItem } from "../../model/catalog/items";

export function FavoriteButton({ item, active, toggle, tooltip = true }: { item: CatalogItem; active: boolean; toggle: (id: string) => void; tooltip?: boolean }) {
  const text = useText();
  const tip = active ? text("Убрать из избранного", "Remove from favorites") : text("В избранное", "Add to favorites");
  return (
    <button
      type="button"
      className={active ? "favorite-button favorite-button--active" : "favorite-button"}
      aria-pressed={active}
      title={tooltip ? tip : undefined}
      aria-label={`${tip} — ${item.originalName}`}
      onClick={(event) => {
        event.stopPropagation();
        toggle(item.id);
      }}
    >
      <Icon name="star" size={16} fill={active ? "currentColor" : "none"} />
    </button>
  );
}
