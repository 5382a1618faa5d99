// The paint-kit table: one entry per paint index that a weapon, knife or glove finish of the data
// uses. The package gives each finish's paint index, wear range and whether the weapon shows it
// on its legacy model; the game's internal names, styles, materials and textures are not in it,
// so they follow these fixed rules:
//   legacy:   true when any item with the paint is marked legacy in the data
//   style:    null for glove finishes; otherwise ((paint index + 8) mod 10) + 1, spreading the ten
//             shader styles over the paint indexes (the data carries no style)
//   name:     style prefix + "_" + the English finish name in lower-case words ("so_groundwater");
//             glove finishes take the glove's model word instead of a style prefix; a name that
//             several paint kits would share gets "_" + paint index
//   resource: legacy and older finishes (paint index below 1000), and every glove finish, are
//             plain materials ".vmat_c"; newer non-legacy weapon finishes are composite materials
//             weapons/paints/<name>/<name>.vcompmat_c
//   textures: a plain weapon finish lists 7 maps, a composite finish 8 maps plus the two engine
//             defaults it samples (materials/default/...), a glove finish 35 maps (5 parts x 7)
// Paint 2 keeps the game's own name, so_olive, and the full 0-1 wear range of its paint kit.
import { after_bar, slug } from "./text.mjs";

const PINNED = { 2: { name: "so_olive", min: 0, max: 1 } };
const STYLE_PREFIX = { 1: "so", 2: "hy", 3: "sp", 4: "an", 5: "am", 6: "aa", 7: "cu", 8: "aq", 9: "gs", 10: "gs" };
const COMPOSITE_FROM = 1000;
const MAPS = ["ao", "color", "mask", "metal", "normal", "pattern", "rough"];
const COMPOSITE_MAPS = ["ao", "color", "grunge", "mask", "metal", "normal", "pattern", "rough"];
const GLOVE_PARTS = ["cuff", "fabric", "leather", "palm", "strap"];
const ENGINE_DEFAULTS = ["materials/default/default_mask.vtex_c", "materials/default/default_normal.vtex_c"];
const PAINTED = new Set(["weapon", "melee", "glove"]);

// Finish items grouped by paint index, in the data's order.
export function finishes_by_paint(items) {
  const by_paint = new Map();
  for (const item of items) {
    if (!PAINTED.has(item.type) || item.base || !item.index) continue;
    if (!by_paint.has(item.index)) by_paint.set(item.index, []);
    by_paint.get(item.index).push(item);
  }
  return by_paint;
}

function style_of(index, glove) {
  return glove ? null : ((index + 8) % 10) + 1;
}

export function paint_kit_index({ items, english }) {
  const kits = [];
  for (const [index, finishes] of finishes_by_paint(items)) {
    const first = finishes[0];
    const glove = finishes.some((f) => f.type === "glove");
    const style = style_of(index, glove);
    const stem = glove ? first.model.replace(/_gloves$/, "") : STYLE_PREFIX[style];
    kits.push({
      index, glove, style,
      legacy: finishes.some((f) => f.legacy === true),
      base_name: `${stem}_${slug(after_bar(english[first.id].name))}`,
      min: first.wearMin ?? 0,
      max: first.wearMax ?? 1,
    });
  }
  const uses = new Map();
  for (const kit of kits) uses.set(kit.base_name, (uses.get(kit.base_name) ?? 0) + 1);

  const out = {};
  for (const kit of kits.sort((a, b) => a.index - b.index)) {
    const pinned = PINNED[kit.index] ?? {};
    const name = pinned.name ?? (uses.get(kit.base_name) > 1 ? `${kit.base_name}_${kit.index}` : kit.base_name);
    const composite = !kit.glove && !kit.legacy && kit.index >= COMPOSITE_FROM;
    let resource;
    let textures;
    if (kit.glove) {
      const folder = `materials/models/weapons/customization/paints_gloves/${name}`;
      resource = `materials/models/weapons/customization/paints_gloves/vmats/${name}.vmat_c`;
      textures = GLOVE_PARTS.flatMap((part) => MAPS.map((map) => `${folder}/${name}_${part}_${map}.vtex_c`));
    } else if (composite) {
      const folder = `weapons/paints/${name}`;
      resource = `${folder}/${name}.vcompmat_c`;
      textures = [...ENGINE_DEFAULTS, ...COMPOSITE_MAPS.map((map) => `${folder}/${name}_${map}.vtex_c`)];
    } else {
      const folder = `materials/models/weapons/customization/paints/${name}`;
      resource = `materials/models/weapons/customization/paints/vmats/${name}.vmat_c`;
      textures = MAPS.map((map) => `${folder}/${name}_${map}.vtex_c`);
    }
    out[kit.index] = {
      resource,
      style: kit.style,
      legacy: kit.legacy,
      min: pinned.min ?? kit.min,
      max: pinned.max ?? kit.max,
      name,
      textures: [...new Set(textures)].sort(),
    };
  }
  return out;
}
