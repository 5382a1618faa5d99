import { test } from "node:test";
import assert from "node:assert/strict";
import { parse, run_generator } from "./run_generator.mjs";
import { UI_IDLE_CLIPS } from "../generate/ui_clips.mjs";
import { ONE_FRAME_CLIPS, clip_id } from "../generate/pose_clips.mjs";

const PRETTY = [
  "paint_kit_index.json", "item_index.json", "model_index.json", "animation_index.json",
  "agent_animation_index.json", "geometry_index.json", "paint_mask_index.json", "local-props.json",
];
const NUMERIC_KEYS = ["paint_kit_index.json", "model_index.json", "animation_index.json", "geometry_index.json", "paint_mask_index.json"];

const first = run_generator();

test("writes exactly the table files, the catalogue files and the resource list", () => {
  assert.deepEqual(Object.keys(first).sort(), [
    "agent_animation_index.json", "animation_index.json", "catalog.json", "geometry_index.json",
    "item_index.json", "local-props.json", "model_index.json", "one-frame-clips.txt", "paint_kit_index.json",
    "paint_mask_index.json", "pose-clips.txt", "resources.txt", "sticker_material_map.json",
  ]);
});

test("two runs give the same bytes", () => {
  const second = run_generator();
  for (const name of Object.keys(first)) assert.ok(first[name].equals(second[name]), `${name} differs between runs`);
});

for (const name of PRETTY) {
  test(`${name} is pretty-printed with CRLF after every line and two-space indentation`, () => {
    const text = first[name].toString("utf8");
    assert.ok(text.endsWith("}\r\n"), "ends with the closing brace and CRLF");
    const lines = text.split("\r\n");
    assert.equal(lines.pop(), "", "nothing after the last CRLF");
    for (const line of lines) {
      assert.ok(!line.includes("\n") && !line.includes("\r"), "no bare line feed or carriage return");
      const indent = line.length - line.trimStart().length;
      assert.equal(indent % 2, 0, `odd indentation in ${JSON.stringify(line)}`);
    }
    assert.equal(text, JSON.stringify(JSON.parse(text), null, 2).replace(/\n/g, "\r\n") + "\r\n");
  });
}

test("top-level keys stand in ascending order: numeric tables by number, the others by bytes", () => {
  for (const name of PRETTY) {
    const keys = Object.keys(parse(first, name));
    const sorted = NUMERIC_KEYS.includes(name)
      ? [...keys].sort((a, b) => Number(a) - Number(b))
      : [...keys].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
    assert.deepEqual(keys, sorted, name);
  }
});

test("the sticker map is one line with CRLF, the catalogue one line without a line end", () => {
  const stickers = first["sticker_material_map.json"].toString("utf8");
  assert.ok(stickers.endsWith("\r\n"));
  assert.ok(!stickers.slice(0, -2).includes("\n") && !stickers.slice(0, -2).includes("\r"));
  const catalog = first["catalog.json"].toString("utf8");
  assert.ok(!catalog.includes("\n") && !catalog.includes("\r"));
  assert.ok(catalog.startsWith("[") && catalog.endsWith("]"));
});

test("only the catalogue holds non-ASCII characters", () => {
  for (const [name, bytes] of Object.entries(first)) {
    const ascii = bytes.every((b) => b < 0x80);
    assert.equal(ascii, name !== "catalog.json", name);
  }
});

test("resources.txt lists every resource the tables name, the menu idle clips and the one-frame clips, sorted by bytes, once each", () => {
  const lines = first["resources.txt"].toString("utf8").split("\n");
  assert.equal(lines.pop(), "", "every line ends with a line feed");
  const sorted = [...lines].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  assert.deepEqual(lines, sorted);
  assert.equal(new Set(lines).size, lines.length);

  const named = new Set();
  const walk = (v) => {
    if (typeof v === "string") { if (v.includes("/")) named.add(v); }
    else if (v && typeof v === "object") Object.values(v).forEach(walk);
  };
  for (const name of PRETTY.filter((n) => n !== "local-props.json").concat("sticker_material_map.json")) {
    walk(parse(first, name));
  }
  walk(UI_IDLE_CLIPS);
  walk(ONE_FRAME_CLIPS);
  assert.equal(UI_IDLE_CLIPS.length, 37);
  assert.ok(lines.includes("animation/anims/ui_anims/main_menu/t/t_main_menu_rifle02_idle.vnmclip_c"));
  assert.ok(lines.includes("animation/anims/ui_anims/intro_anims/t/t_intro_v2_knife.vnmclip_c"));
  assert.deepEqual(lines, [...named].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b))));
  for (const line of lines) assert.match(line, /^[a-z0-9_+./-]+\.(vmdl|vmat|vcompmat|vnmclip|vtex)_c$/);
});

test("the one-frame clips are listed once as paths for the fake game and once as library ids for the pose list", () => {
  const paths = first["one-frame-clips.txt"].toString("utf8").split("\n");
  const ids = first["pose-clips.txt"].toString("utf8").split("\n");
  assert.equal(paths.pop(), "");
  assert.equal(ids.pop(), "");
  assert.ok(paths.length > 0);
  assert.equal(ids.length, paths.length);
  const resources = first["resources.txt"].toString("utf8").split("\n");
  for (const path of paths) assert.ok(resources.includes(path), path);
  // The library's id: "clip-" and the FNV-1a-64 of the path (fixed vector: the menu rifle idle).
  assert.equal(clip_id("animation/anims/ui_anims/main_menu/t/t_main_menu_rifle02_idle.vnmclip_c"), "clip-284dc3154a942c3d");
  assert.deepEqual(ids, paths.map(clip_id));
});
