import { useState } from "react";
import { PlaceholderIcon, type ItemCategoryIcon } from "../../shared";
import { iconAddress } from "./icons";
import type { CatalogItem } from "../../model/catalog/items";
import { hasModel } from "../../model/catalog/itemKind";

// Addresses that failed once stay failed for the page's life; another address is tried afresh.
const failedAddresses = new Set<string>();

function placeholderGlyph(item: CatalogItem): ItemCategoryIcon {
  if (item.category === "gloves") return "glove";
  if (item.category === "knives") return "blades";
  if (item.category === "cases") return "case";
  if (item.category === "stickers") return "sticker";
  if (item.category === "pets") return "egg";
  return hasModel(item) ? "view3d" : "noImage";
}

export function ItemImage({ item, eager = false }: { item: CatalogItem; eager?: boolean }) {
  const address = iconAddress(item);
  const [, setFailures] = useState(0);
  if (!address || failedAddresses.has(address)) {
    return (
      <span className="item-image item-image--placeholder" data-glyph={placeholderGlyph(item)}>
        <PlaceholderIcon name={placeholderGlyph(item)} />
      </span>
    );
  }
  return (
    <img
      className="item-image"
      src={address}
      alt=""
      loading={eager ? "eager" : "lazy"}
      decoding="async"
      draggable={false}
      onError={() => {
        failedAddresses.add(address);
        setFailures((count) => count + 1);
      }}
    />
  );
}
