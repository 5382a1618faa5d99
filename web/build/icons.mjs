// The item icons of the build: one small two-colour WebP per (category, rarity colour), written
// under every address the front-end asks for. Files of the same pair carry the same bytes.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { encodeTwoColourWebp } from "./webp.mjs";

const SIZE = 64;
const FALLBACK_COLOUR = "#8266a1";
const GROUP_CATEGORY = { "Питомцы": "pets", "Агенты": "agents", "Брелоки": "charms" };

// Silhouettes on a unit square, one per category, so a grid of icons reads at a glance.
const SHAPES = {
  knives: (x, y) => Math.abs(y - (0.85 - 0.7 * x)) < 0.07 && x > 0.12 && x < 0.88,
  gloves: (x, y) => (x - 0.5) ** 2 + (y - 0.55) ** 2 < 0.09 || (y > 0.15 && y < 0.5 && x > 0.3 && x < 0.7 && Math.floor(x * 12) % 2 === 0),
  rifles: (x, y) => (y > 0.42 && y < 0.56 && x > 0.08 && x < 0.92) || (x > 0.22 && x < 0.34 && y >= 0.56 && y < 0.78),
  pistols: (x, y) => (y > 0.32 && y < 0.48 && x > 0.22 && x < 0.8) || (x > 0.26 && x < 0.42 && y >= 0.48 && y < 0.76),
  mid: (x, y) => (y > 0.36 && y < 0.54 && x > 0.12 && x < 0.88) || (x > 0.5 && x < 0.62 && y >= 0.54 && y < 0.82),
  stickers: (x, y) => x > 0.2 && x < 0.8 && y > 0.2 && y < 0.8 && x + y < 1.35,
  cases: (x, y) => (x > 0.14 && x < 0.86 && y > 0.32 && y < 0.8) || (x > 0.38 && x < 0.62 && y > 0.22 && y <= 0.32),
  pets: (x, y) => (x - 0.5) ** 2 / 0.09 + (y - 0.55) ** 2 / 0.12 < 1,
  agents: (x, y) => (x - 0.5) ** 2 + (y - 0.3) ** 2 < 0.018 || (y > 0.45 && y < 0.88 && Math.abs(x - 0.5) < 0.08 + (y - 0.45) * 0.5),
  charms: (x, y) => Math.abs((x - 0.5) ** 2 + (y - 0.58) ** 2 - 0.05) < 0.018 || (Math.abs(x - 0.5) < 0.03 && y > 0.12 && y < 0.36),
  other: (x, y) => Math.abs(x - 0.5) + Math.abs(y - 0.5) < 0.34,
};

function argb(colour) {
  const hex = /^#[0-9a-fA-F]{6}$/.test(colour ?? "") ? colour : FALLBACK_COLOUR;
  return (0xff000000 | parseInt(hex.slice(1), 16)) >>> 0;
}

function iconCategory(record) {
  return GROUP_CATEGORY[record.group] ?? (record.id.startsWith("sticker_slab-") ? "other" : record.category);
}

export function iconBytes(category, colour, cache) {
  const key = `${category}\n${colour}`;
  let bytes = cache.get(key);
  if (!bytes) {
    const shape = SHAPES[category] ?? SHAPES.other;
    // A transparent background of the same colour leaves alpha as the only channel that varies.
    const fore = argb(colour);
    bytes = encodeTwoColourWebp(SIZE, SIZE, (fore & 0x00ffffff) >>> 0, fore, (x, y) => shape((x + 0.5) / SIZE, (y + 0.5) / SIZE));
    cache.set(key, bytes);
  }
  return bytes;
}

/** Writes "catalog-icons/" and "prop-icons/" into `outDir`; answers the counts. */
export function writeIcons(outDir, catalog, props) {
  const cache = new Map();
  const written = { catalog: 0, prop: 0 };
  const catalogDir = join(outDir, "catalog-icons");
  const propDir = join(outDir, "prop-icons");
  mkdirSync(catalogDir, { recursive: true });
  mkdirSync(propDir, { recursive: true });
  const paintDone = new Set();
  for (const record of catalog) {
    if (!record || typeof record.id !== "string" || record.category === "collections") continue;
    const bytes = iconBytes(iconCategory(record), record.color, cache);
    const entry = Object.hasOwn(props, record.id) ? props[record.id] : null;
    if (entry?.icon === true) {
      writeFileSync(join(propDir, `${record.id}.webp`), bytes);
      written.prop += 1;
    }
    const definition = entry && Number.isInteger(entry.definitionIndex) ? entry.definitionIndex : record.defindex;
    const paint = entry && Number.isInteger(entry.definitionIndex) ? 0 : record.paintindex;
    if (Number.isInteger(definition) && Number.isInteger(paint)) {
      const name = `${definition}-${paint}.webp`;
      if (!paintDone.has(name)) {
        paintDone.add(name);
        writeFileSync(join(catalogDir, name), bytes);
        written.catalog += 1;
      }
    }
  }
  // The built-in default item stands in before the catalogue loads, so its icon always ships.
  if (!paintDone.has("522-417.webp")) {
    writeFileSync(join(catalogDir, "522-417.webp"), iconBytes("knives", "#eb4b4b", cache));
    written.catalog += 1;
  }
  return { ...written, distinct: cache.size };
}
