import { test } from "node:test";
import assert from "node:assert/strict";
import { parse, run_generator } from "./run_generator.mjs";

const files = run_generator();
const catalog = parse(files, "catalog.json");
const props = parse(files, "local-props.json");
const items = parse(files, "item_index.json");
const models = parse(files, "model_index.json");
const animations = parse(files, "animation_index.json");
const kits = parse(files, "paint_kit_index.json");
const stickers = parse(files, "sticker_material_map.json");
const by_id = new Map(catalog.map((item) => [item.id, item]));

const CATEGORIES = ["knives", "gloves", "rifles", "pistols", "mid", "stickers", "cases", "other", "collections"];
const KINDS = /^(skin-([0-9a-f]{12}|vanilla-[a-z0-9_]+)|sticker-\d+|sticker_slab-\d+|graffiti-[\d_]+|highlight-\d+|collectible-\d+|crate-\d+(_highlight)?|music_kit-\d+(_st)?|patch-\d+|collection-[a-z0-9_]+|keychain-\d+|base_weapon-[a-z0-9_]+|agent-\d+|key-\d+|pet-\d+(_\d+)?)$/;

test("catalogue records have the front-end's keys and types", () => {
  assert.equal(by_id.size, catalog.length, "ids are unique");
  const allowed = ["id", "name", "subtitle", "originalName", "category", "group", "image", "rarity", "color",
    "defindex", "paintindex", "minFloat", "maxFloat", "contains"];
  for (const item of catalog) {
    assert.match(item.id, KINDS);
    for (const key of Object.keys(item)) assert.ok(allowed.includes(key), `${item.id}: ${key}`);
    assert.equal(typeof item.name, "string");
    assert.equal(typeof item.originalName, "string");
    assert.ok(CATEGORIES.includes(item.category), item.id);
    if (item.color !== undefined) assert.match(item.color, /^#[0-9a-f]{6}$/);
    assert.equal(item.rarity === undefined, item.color === undefined, item.id);
    assert.equal(item.defindex === undefined, item.paintindex === undefined, item.id);
    if (item.defindex !== undefined) assert.ok(item.id.startsWith("skin-"), item.id);
    if (item.contains) for (const id of item.contains) assert.ok(by_id.has(id), `${item.id} contains ${id}`);
  }
});

test("finishes name a weapon of the model index and a paint kit of the table", () => {
  const finishes = catalog.filter((item) => item.defindex !== undefined);
  assert.ok(finishes.length > 2000);
  for (const item of finishes) {
    assert.ok(models[item.defindex], `${item.id} weapon ${item.defindex}`);
    if (item.paintindex !== 0) {
      assert.ok(kits[item.paintindex], `${item.id} paint ${item.paintindex}`);
      assert.ok(item.minFloat >= 0 && item.minFloat <= item.maxFloat && item.maxFloat <= 1);
      assert.equal(typeof item.subtitle, "string");
    }
    if (item.category === "knives" || item.category === "gloves") assert.ok(item.originalName.startsWith("★ "));
  }
  const stiletto = catalog.find((item) => item.defindex === 522 && item.paintindex === 417);
  assert.equal(stiletto.name, "Stiletto Knife");
  assert.equal(stiletto.subtitle, "Doppler");
  assert.equal(stiletto.category, "knives");
});

test("agents read as faction and name, charms and pets by their Russian groups", () => {
  const darryl = by_id.get("agent-4613");
  assert.equal(darryl.originalName, "Bloody Darryl The Strapped | The Professionals");
  assert.equal(darryl.name, "The Professionals");
  assert.equal(darryl.group, "Агенты");
  assert.equal(by_id.get("keychain-38").group, "Брелоки");
  assert.equal(by_id.get("pet-3_1").group, "Питомцы");
  assert.equal(by_id.get("sticker-1").category, "stickers");
});

test("local-props marks icons, props and the animated base weapons", () => {
  for (const [id, entry] of Object.entries(props)) {
    assert.ok(by_id.has(id), `${id} is a catalogue id`);
    assert.ok(Object.keys(entry).length > 0);
    for (const key of Object.keys(entry)) assert.ok(["icon", "model", "definitionIndex"].includes(key));
    if (entry.icon !== undefined) assert.equal(entry.icon, true);
    if (entry.model !== undefined) assert.equal(entry.model, true);
    if (/^(sticker|sticker_slab|patch|key)-/.test(id)) assert.deepEqual(entry, { icon: true }, id);
  }
  const with_model = Object.keys(props).filter((id) => props[id].model);
  assert.deepEqual(with_model, Object.keys(items));

  const animated = Object.entries(props).filter(([, e]) => e.definitionIndex !== undefined);
  assert.deepEqual(animated.map(([, e]) => e.definitionIndex).sort((a, b) => a - b), Object.keys(animations).map(Number));
  for (const [id] of animated) assert.match(id, /^base_weapon-weapon_/);
  assert.equal(props["base_weapon-weapon_ak47"].definitionIndex, 7);
  assert.equal(props["base_weapon-weapon_bayonet"].definitionIndex, 500);
  assert.deepEqual(props["base_weapon-sporty_gloves"], { model: true });
});

test("every sticker of the map is a catalogue sticker with an icon", () => {
  for (const id of Object.keys(stickers)) {
    assert.equal(by_id.get(id)?.category, "stickers", id);
    assert.equal(props[id]?.icon, true, id);
  }
});
