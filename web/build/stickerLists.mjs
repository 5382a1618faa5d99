// The sticker-number lists behind the "Tournament", "Teams" and "Autographs" sticker kinds, read from
// the item data package at build time: tournament stickers signed by a player are autographs,
// those named after the event's organiser (or its generic stage stickers) are tournament stickers,
// and the remaining tournament stickers are team stickers.
import { pathToFileURL } from "node:url";
import { join } from "node:path";

const STAGE_STICKERS = new Set(["legends", "challengers", "contenders", "champion", "champions", "finalist", "finalists"]);

function baseName(fullName) {
  const afterPrefix = fullName.replace(/^Sticker \| /, "");
  return afterPrefix.split(" | ")[0].replace(/\s*\([^)]*\)\s*$/, "").trim().toLowerCase();
}

function organiserWords(category) {
  return new Set((category ?? "").toLowerCase().split(/[\s-]+/).filter((word) => word && !/^\d+$/.test(word)));
}

export async function stickerLists(packageDir) {
  const empty = { tournament: [], teams: [], autographs: [] };
  if (!packageDir) return empty;
  const dist = join(packageDir, "dist");
  const { CS2_ITEMS } = await import(pathToFileURL(join(dist, "index.mjs")).href);
  const { english } = await import(pathToFileURL(join(dist, "translations", "english.mjs")).href);
  const lists = { tournament: [], teams: [], autographs: [] };
  for (const item of CS2_ITEMS) {
    if (item.type !== "sticker" || !Number.isInteger(item.index)) continue;
    const text = english[item.id];
    if (!text?.tournamentDesc) continue;
    if (/autographed by/i.test(text.desc ?? "")) {
      lists.autographs.push(item.index);
      continue;
    }
    const name = baseName(text.name ?? "");
    if (STAGE_STICKERS.has(name) || organiserWords(text.category).has(name) || name.split(" ").every((word) => organiserWords(text.category).has(word))) {
      lists.tournament.push(item.index);
    } else {
      lists.teams.push(item.index);
    }
  }
  return lists;
}
