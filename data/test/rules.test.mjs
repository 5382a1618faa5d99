// The naming rules on small fixtures, where the package data alone would not show a fault.
import { test } from "node:test";
import assert from "node:assert/strict";
import { slug, pretty_json } from "../generate/text.mjs";
import { paint_kit_index } from "../generate/paint_kits.mjs";
import { sticker_material_map } from "../generate/stickers.mjs";

test("resource words are plain lower-case ASCII", () => {
  const cases = [
    ["Piñatita", "pinatita"],
    ["Lil' Curse", "lil_curse"],
    ["  Dr. Brian  ", "dr_brian"],
    ["Ёлка", "item"],
    ["Seek & Destroy (Holo)", "seek_destroy_holo"],
  ];
  for (const [text, expected] of cases) assert.equal(slug(text), expected, text);
});

test("pretty form ends every line, the last included, with CRLF", () => {
  assert.equal(pretty_json({ 1: [0, 1] }), '{\r\n  "1": [\r\n    0,\r\n    1\r\n  ]\r\n}\r\n');
});

test("paint kits that would share a name get their paint index in it", () => {
  const items = [
    { id: 1, type: "melee", def: 500, index: 418, wearMin: 0, wearMax: 0.08 },
    { id: 2, type: "melee", def: 500, index: 428, wearMin: 0, wearMax: 0.08 },
    { id: 3, type: "weapon", def: 7, index: 14, legacy: true, wearMin: 0.1, wearMax: 0.7 },
    { id: 4, type: "glove", def: 5030, model: "sporty_gloves", index: 10018, wearMin: 0.06, wearMax: 0.8 },
    { id: 5, type: "weapon", def: 7, index: 0, base: true },
  ];
  const english = {
    1: { name: "Bayonet | Doppler" }, 2: { name: "Bayonet | Doppler" },
    3: { name: "AK-47 | Red Laminate" }, 4: { name: "Sport Gloves | Vice" },
  };
  const kits = paint_kit_index({ items, english });
  assert.deepEqual(Object.keys(kits), ["14", "418", "428", "10018"]);
  // 418 and 428 fall on the same style, so only the index tells their names apart.
  assert.equal(kits[418].style, kits[428].style);
  assert.ok(kits[418].name.endsWith("_doppler_418") && kits[428].name.endsWith("_doppler_428"));
  assert.notEqual(kits[418].resource, kits[428].resource);
  assert.equal(kits[14].legacy, true);
  assert.match(kits[14].resource, /\/vmats\/[a-z]{2}_red_laminate\.vmat_c$/);
  assert.deepEqual([kits[14].min, kits[14].max], [0.1, 0.7]);
  assert.equal(kits[10018].style, null);
  assert.equal(kits[10018].name, "sporty_vice");
  assert.equal(kits[10018].textures.length, 35);
});

test("sticker folders come from the capsule or tournament name without its year", () => {
  const items = [
    { id: 1, type: "sticker", index: 1 },
    { id: 2, type: "sticker", index: 40 },
    { id: 3, type: "sticker", index: 7 },
  ];
  const english = {
    1: { name: "Sticker | Shooter", category: "2013 DreamHack Winter", desc: "StickerKit_desc_dh_gologo1" },
    2: { name: "Sticker | Aces High (Holo)", category: "Valve", desc: "Some words." },
    3: { name: "Sticker | Lost" },
  };
  assert.deepEqual(sticker_material_map({ items, english }), {
    "sticker-1": "stickers/dreamhack/dh_gologo1.vmat_c",
    "sticker-40": "stickers/valve/aces_high_holo_40.vmat_c",
    "sticker-7": "stickers/default/lost_7.vmat_c",
  });
});
