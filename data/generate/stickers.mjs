// The sticker material map: "sticker-" + sticker number -> stickers/<folder>/<kit>.vmat_c.
//   folder: the first word of the sticker's English capsule or tournament name after a leading
//           year, in lower case ("2013 DreamHack Winter" -> "dreamhack"); "default" without one
//   kit:    the game's sticker kit name where the data carries it (its description key
//           "StickerKit_desc_<kit>"); otherwise the English sticker name in lower-case words and
//           "_" + the sticker number, which keeps every path distinct
import { after_bar, compare_bytes, slug } from "./text.mjs";

const KIT_KEY = /^StickerKit_desc_([a-z0-9_]+)$/;

function folder_of(category) {
  if (!category) return "default";
  const words = category.split(/\s+/).filter((w) => w !== "");
  const first = /^\d{4}$/.test(words[0] ?? "") ? words[1] : words[0];
  return first ? slug(first) : "default";
}

export function sticker_material_map({ items, english }) {
  const entries = [];
  for (const item of items) {
    if (item.type !== "sticker") continue;
    const names = english[item.id] ?? { name: "" };
    const kit = KIT_KEY.exec(names.desc ?? "")?.[1] ?? `${slug(after_bar(names.name))}_${item.index}`;
    entries.push([`sticker-${item.index}`, `stickers/${folder_of(names.category)}/${kit}.vmat_c`]);
  }
  // Byte order of the keys: "sticker-10" comes before "sticker-2".
  entries.sort((a, b) => compare_bytes(a[0], b[0]));
  return Object.fromEntries(entries);
}
