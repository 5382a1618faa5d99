// Builds the list of catalogue entries from the package data. Each entry carries its catalogue
// record, what "local-props.json" says about it and, for items with a 3D model, its item index
// record; the item index, the local availability file and the catalogue are all cut from this one
// list so that they always agree.
//
// Resource paths that the data does not give are derived by these fixed rules (s = the English
// item name after "Kind | ", in lower-case words):
//   agent:        the data's model path + ".vmdl_c"
//   base weapon:  the model index path of its definition index; the default T and CT gloves use
//                 the fingerless and hard-knuckle glove models; grenades
//                 weapons/models/grenade/<model>/weapon_<model>.vmdl_c; any other
//                 weapons/models/<model>/weapon_<model>.vmdl_c
//   charm:        models/weapons/customization/keychains/<s>/keychain_<s>.vmdl_c; charms from
//                 number 38 on bake their own material
//                 models/weapons/customization/keychains/<s>/materials/keychain_<s>.vmat_c
//   music kit:    models/inventory_items/music_kits/<s>.vmdl_c, StatTrak(TM) "<s>_stattrak.vmdl_c"
//   collectible:  models/inventory_items/<alternative name in lower-case words>.vmdl_c
//   crate:        weapon cases and souvenir packages: models/inventory_items/crates/<s>.vmdl_c
//   pet:          the fixed pet table below (the data has no pets)
//
// Catalogue ids: a finish is "skin-" + the first 12 hexadecimal digits of the SHA-256 of
// "<definition index>-<paint index>", stable across data updates; a knife without a finish is
// "skin-vanilla-" + its class name; the other kinds use the data's own numbers (agents, crates,
// collectibles and keys their definition index, the rest their item number). Stickers and sticker
// slabs are grouped by their capsule or tournament name in Russian, the other kinds by the fixed
// Russian group names the front-end translates.
import { createHash } from "node:crypto";
import { model_index, WEAPONS } from "./weapons.mjs";
import { after_bar, before_bar, slug } from "./text.mjs";

const WEAPON_CATEGORY = { secondary: "pistols", rifle: "rifles", smg: "mid", heavy: "mid", equipment: "pistols" };
const WEAPON_RARITY = {
  "#ded6cc": "Default", "#b0c3d9": "Consumer Grade", "#5e98d9": "Industrial Grade",
  "#4b69ff": "Mil-Spec Grade", "#8847ff": "Restricted", "#d32ce6": "Classified",
  "#eb4b4b": "Covert", "#e4ae39": "Contraband",
};
const AGENT_RARITY = {
  "#4b69ff": "Distinguished", "#8847ff": "Exceptional", "#d32ce6": "Superior", "#eb4b4b": "Master",
};
const OTHER_RARITY = {
  "#ded6cc": "Base Grade", "#b0c3d9": "Base Grade", "#5e98d9": "Industrial Grade",
  "#4b69ff": "High Grade", "#8847ff": "Remarkable", "#d32ce6": "Exotic",
  "#eb4b4b": "Extraordinary", "#e4ae39": "Contraband",
};
const DEFAULT_GLOVE_MODELS = {
  t_gloves: "agents/models/shared/arms/glove_fingerless/glove_fingerless.vmdl_c",
  ct_gloves: "agents/models/shared/arms/glove_hardknuckle/glove_hardknuckle.vmdl_c",
};
// Charm numbers that are not charms of their own: the major highlight and the empty sticker slab.
const HIGHLIGHT_CHARM = 36;
const SLAB_CHARM = 37;
const OWN_MATERIAL_CHARMS_FROM = 38;

// The chickens, the chick and the egg that follow an agent; "skins" are the model's material
// variants.
const PETS = [
  { id: "pet-1", name: "Egg", resource: "models/chicken/egg_pristine.vmdl_c" },
  { id: "pet-2", name: "Chick", resource: "models/chicken/chick.vmdl_c" },
  { id: "pet-3", name: "Chicken", resource: "models/chicken/chicken.vmdl_c", skins: 13 },
  { id: "pet-4", name: "Zombie Chicken", resource: "models/chicken/chicken_zombie.vmdl_c", skins: 8 },
  { id: "pet-5", name: "Festive Chicken", resource: "models/chicken/chicken_festive.vmdl_c", skins: 13 },
];

const SKIN_TYPES = new Set(["weapon", "melee", "glove"]);

function skin_id(def, paint) {
  return "skin-" + createHash("sha256").update(`${def}-${paint}`).digest("hex").slice(0, 12);
}

function case_group(item, name) {
  switch (item.containerType) {
    case 0: return "Case";
    case 1: return name.includes("Autograph") ? "Autograph Capsule" : "Sticker Capsule";
    case 2: return "Graffiti Box";
    case 3: return "Souvenir";
    default:
      if (name.includes("Music Kit")) return "Music Kit Box";
      if (name.includes("Patch")) return "Patch Pack";
      if (name.includes("Pins")) return "Pin Capsule";
      return "Container";
  }
}

function class_name(item) {
  return item.type === "glove" ? item.model : `weapon_${item.model}`;
}

function base_weapon_resource(item, models) {
  if (models[item.def]) return models[item.def];
  if (DEFAULT_GLOVE_MODELS[item.model]) return DEFAULT_GLOVE_MODELS[item.model];
  if (item.type === "utility") return `weapons/models/grenade/${item.model}/weapon_${item.model}.vmdl_c`;
  return `weapons/models/${item.model}/weapon_${item.model}.vmdl_c`;
}

function entry(catalog, local = {}) {
  return { catalog, icon: local.icon ?? false, prop: local.prop ?? null, definition_index: local.definition_index };
}

function record(fields) {
  // Catalogue records keep one key order; absent optional keys are left out.
  const order = ["id", "name", "subtitle", "originalName", "category", "group", "rarity", "color",
    "defindex", "paintindex", "minFloat", "maxFloat", "contains"];
  const out = {};
  for (const key of order) if (fields[key] !== undefined) out[key] = fields[key];
  return out;
}

export function build_entries({ items, english, russian }) {
  const models = model_index();
  const animated = new Set(WEAPONS.map((w) => w.def));
  const name_of = (item) => english[item.id]?.name ?? "";
  const entries = [];
  const catalog_id_of = new Map(); // package item id -> catalogue id, for case and collection contents
  const add = (item, e) => {
    entries.push(e);
    // A case lists a plain knife once; its catalogue item is the knife without a finish, which is
    // added before the base weapon of the same package item.
    if (item && !catalog_id_of.has(item.id)) catalog_id_of.set(item.id, e.catalog.id);
    return e;
  };
  const of_type = (type) => items.filter((i) => i.type === type);

  // Finishes.
  for (const item of items) {
    if (!SKIN_TYPES.has(item.type) || item.base || !item.index) continue;
    const full = name_of(item);
    const model = before_bar(full);
    const star = item.type === "weapon" ? "" : "★ ";
    const category = item.type === "melee" ? "knives" : item.type === "glove" ? "gloves" : WEAPON_CATEGORY[item.category] ?? "rifles";
    add(item, entry(record({
      id: skin_id(item.def, item.index), name: model, subtitle: after_bar(full),
      originalName: star + full, category, group: model,
      rarity: WEAPON_RARITY[item.rarity], color: item.rarity,
      defindex: item.def, paintindex: item.index, minFloat: item.wearMin, maxFloat: item.wearMax,
    })));
  }
  // Knives without a finish.
  for (const item of of_type("melee")) {
    if (!item.base || item.index !== 0) continue;
    const name = name_of(item);
    add(item, entry(record({
      id: `skin-vanilla-${class_name(item)}`, name, originalName: `★ ${name}`, category: "knives",
      group: name, rarity: WEAPON_RARITY[item.rarity], color: item.rarity, defindex: item.def, paintindex: 0,
    })));
  }
  // Base weapons, knives, gloves and grenades, shown as plain models.
  for (const item of items) {
    if (!item.base || !["weapon", "melee", "glove", "utility"].includes(item.type)) continue;
    const name = name_of(item);
    const paintable_glove = item.type === "glove" && item.index === 0;
    add(item, entry(record({
      id: `base_weapon-${class_name(item)}`, name, originalName: name, category: "other",
      group: "Базовые модели", rarity: WEAPON_RARITY[item.rarity], color: item.rarity,
    }), {
      icon: !paintable_glove,
      prop: { resource: base_weapon_resource(item, models) },
      definition_index: animated.has(item.def) ? item.def : undefined,
    }));
  }
  // Agents: the catalogue name is the faction, the market name without "Agent | ".
  for (const item of of_type("agent")) {
    const full = after_bar(name_of(item));
    const faction = full.slice(full.lastIndexOf(" | ") + 3);
    add(item, entry(record({
      id: `agent-${item.def}`, name: faction, originalName: full, category: "other", group: "Агенты",
      rarity: AGENT_RARITY[item.rarity] ?? OTHER_RARITY[item.rarity], color: item.rarity,
    }), { icon: true, prop: { resource: `${item.model}.vmdl_c` } }));
  }
  // Stickers and sticker slabs, grouped by their capsule or tournament in Russian.
  const sticker_group = (item) => russian[item.id]?.category ?? "Наклейки";
  const stickers = new Map();
  for (const item of of_type("sticker")) {
    stickers.set(item.id, item);
    const full = name_of(item);
    add(item, entry(record({
      id: `sticker-${item.index}`, name: after_bar(full), originalName: full, category: "stickers",
      group: sticker_group(item), rarity: OTHER_RARITY[item.rarity], color: item.rarity,
    }), { icon: true }));
  }
  for (const item of of_type("keychain")) {
    if (item.stickerId === undefined) continue;
    const sticker = stickers.get(item.stickerId);
    const full = name_of(item);
    add(item, entry(record({
      id: `sticker_slab-${item.stickerIndex}`, name: after_bar(full), originalName: full, category: "stickers",
      group: sticker ? sticker_group(sticker) : "Наклейки", rarity: OTHER_RARITY[item.rarity], color: item.rarity,
    }), { icon: true }));
  }
  // Charms and the major highlight charm.
  for (const item of of_type("keychain")) {
    if (item.stickerId !== undefined || item.index === SLAB_CHARM) continue;
    const full = name_of(item);
    if (item.index === HIGHLIGHT_CHARM) {
      add(item, entry(record({
        id: `highlight-${item.index}`, name: after_bar(full), originalName: full, category: "other",
        group: "Моменты", rarity: OTHER_RARITY[item.rarity], color: item.rarity,
      })));
      continue;
    }
    const s = slug(after_bar(full));
    const folder = `models/weapons/customization/keychains/${s}`;
    const prop = { resource: `${folder}/keychain_${s}.vmdl_c` };
    if (item.index >= OWN_MATERIAL_CHARMS_FROM) prop.material = `${folder}/materials/keychain_${s}.vmat_c`;
    add(item, entry(record({
      id: `keychain-${item.index}`, name: after_bar(full), originalName: full, category: "other",
      group: "Брелоки", rarity: OTHER_RARITY[item.rarity], color: item.rarity,
    }), { icon: true, prop }));
  }
  for (const item of of_type("patch")) {
    const full = name_of(item);
    add(item, entry(record({
      id: `patch-${item.index}`, name: after_bar(full), originalName: full, category: "other",
      group: "Нашивки", rarity: OTHER_RARITY[item.rarity], color: item.rarity,
    }), { icon: true }));
  }
  for (const item of of_type("graffiti")) {
    const full = name_of(item);
    const id = item.tint === undefined ? `graffiti-${item.index}` : `graffiti-${item.index}_${item.tint}`;
    add(item, entry(record({
      id, name: after_bar(full), originalName: full, category: "other", group: "Граффити",
      rarity: OTHER_RARITY[item.rarity], color: item.rarity,
    })));
  }
  // Music kits, each also as its StatTrak(TM) box unless it is a free default kit.
  for (const item of of_type("musickit")) {
    const full = name_of(item);
    const s = slug(after_bar(full));
    const fields = { name: after_bar(full), category: "other", group: "Музыкальные наборы",
      rarity: OTHER_RARITY[item.rarity], color: item.rarity };
    add(item, entry(record({ id: `music_kit-${item.index}`, ...fields, originalName: full }),
      { icon: true, prop: { resource: `models/inventory_items/music_kits/${s}.vmdl_c` } }));
    if (item.free) continue;
    add(null, entry(record({ id: `music_kit-${item.index}_st`, ...fields, originalName: `StatTrak™ ${full}` }),
      { icon: true, prop: { resource: `models/inventory_items/music_kits/${s}_stattrak.vmdl_c` } }));
  }
  for (const item of of_type("collectible")) {
    const full = name_of(item);
    add(item, entry(record({
      id: `collectible-${item.def}`, name: after_bar(full), originalName: after_bar(full), category: "other",
      group: "Коллекционные предметы", rarity: OTHER_RARITY[item.rarity], color: item.rarity,
    }), { icon: true, prop: { resource: `models/inventory_items/${slug(item.altName ?? after_bar(full))}.vmdl_c` } }));
  }
  for (const item of of_type("key")) {
    const full = name_of(item);
    add(item, entry(record({
      id: `key-${item.def}`, name: after_bar(full), originalName: after_bar(full), category: "other",
      group: "Ключи", rarity: OTHER_RARITY[item.rarity], color: item.rarity,
    }), { icon: true }));
  }
  // Cases and collections list their contents by catalogue id, so they come after every item.
  const contents = (ids) => ids.map((id) => catalog_id_of.get(id)).filter((id) => id !== undefined);
  for (const item of of_type("case")) {
    const name = after_bar(name_of(item));
    const has_model = item.containerType === 0 || item.containerType === 3;
    add(item, entry(record({
      id: `crate-${item.def}`, name, originalName: name, category: "cases", group: case_group(item, name),
      rarity: OTHER_RARITY[item.rarity], color: item.rarity,
      contains: contents([...(item.contents ?? []), ...(item.specials ?? [])]),
    }), { icon: true, prop: has_model ? { resource: `models/inventory_items/crates/${slug(name)}.vmdl_c` } : null }));
  }
  const collections = new Map();
  for (const item of items) {
    if (!item.collection || item.type === "case") continue;
    if (!collections.has(item.collection)) collections.set(item.collection, { first: item, members: [] });
    collections.get(item.collection).members.push(item.id);
  }
  for (const [set, { first, members }] of collections) {
    const name = english[first.id]?.collectionName ?? set;
    add(null, entry(record({
      id: `collection-${set}`, name, originalName: name, category: "collections", contains: contents(members),
    })));
  }
  for (const pet of PETS) {
    const variants = pet.skins ? Array.from({ length: pet.skins }, (_, i) => String(i + 1)) : [null];
    for (const skin of variants) {
      const id = skin ? `${pet.id}_${skin}` : pet.id;
      const name = skin ? `${pet.name} (${skin})` : pet.name;
      const prop = { resource: pet.resource };
      if (skin) prop.skin = skin;
      add(null, entry(record({ id, name, originalName: `Pet | ${name}`, category: "other", group: "Питомцы" }),
        { icon: true, prop }));
    }
  }

  const seen = new Set();
  for (const e of entries) {
    if (seen.has(e.catalog.id)) throw new Error(`two catalogue items share the id ${e.catalog.id}`);
    seen.add(e.catalog.id);
  }
  return entries;
}
