import type { CatalogItem } from "../../model/catalog/items";
import { isPaintItem } from "../../model/catalog/itemKind";

/** Where the build put the item's icon, or null when it has none. */
export function iconAddress(item: CatalogItem): string | null {
  if (item.localIcon === true) return `/prop-icons/${item.id}.webp`;
  if (isPaintItem(item)) return `/catalog-icons/${item.defindex}-${item.paintindex}.webp`;
  return null;
}
