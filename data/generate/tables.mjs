// Cuts the item index, "local-props.json" and "catalog.json" from the catalogue entries.
import { sorted_object } from "./text.mjs";

export function item_index(entries) {
  return sorted_object(entries.filter((e) => e.prop).map((e) => [e.catalog.id, e.prop]));
}

export function local_props(entries) {
  const rows = [];
  for (const e of entries) {
    const value = {};
    if (e.icon) value.icon = true;
    if (e.prop) value.model = true;
    if (e.definition_index !== undefined) value.definitionIndex = e.definition_index;
    if (Object.keys(value).length > 0) rows.push([e.catalog.id, value]);
  }
  return sorted_object(rows);
}

export function catalog(entries) {
  return entries.map((e) => e.catalog);
}
