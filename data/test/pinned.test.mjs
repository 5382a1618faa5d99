import { test } from "node:test";
import assert from "node:assert/strict";
import { parse, run_generator } from "./run_generator.mjs";

const files = run_generator();
const models = parse(files, "model_index.json");
const animations = parse(files, "animation_index.json");
const agent = parse(files, "agent_animation_index.json");
const geometry = parse(files, "geometry_index.json");
const masks = parse(files, "paint_mask_index.json");
const kits = parse(files, "paint_kit_index.json");
const items = parse(files, "item_index.json");
const stickers = parse(files, "sticker_material_map.json");

const MODEL_KEYS = [1, 2, 3, 4, 7, 8, 9, 10, 11, 13, 14, 16, 17, 19, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
  33, 34, 35, 36, 38, 39, 40, 60, 61, 63, 64, 500, 503, 505, 506, 507, 508, 509, 512, 514, 515, 516, 517, 518,
  519, 520, 521, 522, 523, 525, 526, 4725, 5027, 5030, 5031, 5032, 5033, 5034, 5035];
const GLOVES = [4725, 5027, 5030, 5031, 5032, 5033, 5034, 5035];
const ANIMATED = MODEL_KEYS.filter((k) => !GLOVES.includes(k));
const KNIVES = ANIMATED.filter((k) => k >= 500);
const keys = (table) => Object.keys(table).map(Number);

test("the definition-index tables have exactly their key sets", () => {
  assert.deepEqual(keys(models), MODEL_KEYS);
  assert.deepEqual(keys(animations), ANIMATED);
  assert.deepEqual(keys(masks), ANIMATED);
  assert.deepEqual(keys(agent.weapons), ANIMATED);
  assert.deepEqual(keys(geometry), [...ANIMATED.filter((k) => k < 500 && k !== 31), ...GLOVES]);
});

test("model paths: weapons and knives under weapons/models/, gloves under the shared arms", () => {
  assert.equal(models[1], "weapons/models/deagle/weapon_pist_deagle.vmdl_c");
  for (const k of ANIMATED) {
    assert.match(models[k], /^weapons\/models\/.+\.vmdl_c$/);
    assert.equal(animations[k].weapon, models[k], `weapon ${k}`);
  }
  for (const k of GLOVES) {
    assert.match(models[k], /^agents\/models\/shared\/arms\/glove_.+\.vmdl_c$/);
    assert.ok(models[k].length >= 32);
  }
});

test("viewmodel entries carry the pinned clips and cameras", () => {
  const cases = [
    { def: 1, reload: true, fov: 62 },
    { def: 31, reload: false, fov: 62 },
    { def: 500, reload: false, fov: 56 },
    { def: 40, reload: true, fov: 62, legacy: true },
  ];
  for (const c of cases) {
    const e = animations[c.def];
    assert.equal(e.arms, "weapons/models/shared/arms/weapon_arms.vmdl_c");
    assert.equal(e.defaultGloves, "agents/models/shared/arms/glove_fullfinger/glove_fullfinger.vmdl_c");
    for (const clip of ["idle", "inspect", "draw"]) assert.match(e[clip], /\.vnmclip_c$/);
    assert.equal("reload" in e, c.reload, `reload of ${c.def}`);
    assert.deepEqual([e.cameraPosition, e.cameraTarget, e.cameraFov], [[0, 0, 0], [0, 0, 1], c.fov]);
    assert.equal("legacyClips" in e, c.legacy === true);
  }
  assert.deepEqual(Object.keys(animations[40].legacyClips), ["idle", "inspect", "draw", "reload"]);
  for (const path of Object.values(animations[40].legacyClips)) assert.match(path, /_lgcy\.vnmclip_c$/);
  assert.deepEqual(Object.keys(animations[1]), ["weapon", "arms", "defaultGloves", "idle", "inspect", "draw",
    "reload", "cameraPosition", "cameraTarget", "cameraFov"]);
  assert.equal(ANIMATED.filter((k) => animations[k].reload).length, 34);
  assert.equal(ANIMATED.filter((k) => animations[k].legacyClips).length, 1);
  for (const k of KNIVES) assert.equal(animations[k].cameraFov, 56);
});

test("agent clip sets: fire for all but knives, reload for all but knives and the taser", () => {
  assert.deepEqual(Object.keys(agent), ["default", "weapons"]);
  assert.deepEqual(Object.keys(agent.default), ["idle", "jump", "pose", "run", "walk"]);
  for (const k of ANIMATED) {
    const clips = agent.weapons[k];
    const expected = ["crouch", "draw", "idle", "jump", "run", "walk"];
    if (k < 500) expected.push("fire");
    if (k < 500 && k !== 31) expected.push("reload");
    assert.deepEqual(Object.keys(clips).sort(), expected.sort(), `weapon ${k}`);
    for (const [name, path] of Object.entries(clips)) {
      const non_additive = ["idle", "crouch", "fire"].includes(name);
      assert.equal(path.endsWith(".vnmclip+non_additive.vnmclip_c"), non_additive, path);
      assert.match(path, /\.vnmclip_c$/);
    }
  }
});

test("weapon skeletons and draw folders resolve as the clip classifier expects", () => {
  // The classifier maps a model folder to animation/skeletons/weapons/<folder>.vnmskel and a
  // draw clip's folder to its weapon.
  const folder = (path) => path.split("/").slice(-2, -1)[0];
  assert.equal(folder(models[7]), "ak47");
  assert.equal(folder(models[13]), "galilar");
  assert.equal(folder(models[500]), "knife_bayonet");
  const draw_folder = (k) => agent.weapons[k].draw.slice(0, agent.weapons[k].draw.lastIndexOf("/"));
  assert.equal(draw_folder(7), "animation/anims/world/rifle/rifle_ak");
  assert.equal(draw_folder(500), "animation/anims/world/knife/knife_bayonet");
  assert.equal(new Set(ANIMATED.map(draw_folder)).size, ANIMATED.length, "each weapon has its own draw folder");
});

test("geometry and composite-input entries follow the weapon kinds", () => {
  assert.deepEqual(geometry[1], { modern: "body_hd", legacy: "body_legacy" });
  assert.deepEqual(geometry[5030], { modern: "worldmodel" });
  assert.deepEqual(masks[1], {
    modern: "weapons/models/deagle/materials/composite_inputs/weapon_pist_deagle_composite_inputs.vmat_c",
    legacy: "materials/models/weapons/customization/pist_deagle/pist_deagle_composite_inputs.vmat_c",
  });
  assert.equal(masks[61].legacy, "materials/models/weapons/customization/pist_223/pist_223_composite_inputs.vmat_c");
  assert.deepEqual(masks[31], { modern: "weapons/models/taser/materials/composite_inputs/weapon_pist_taser_composite_inputs.vmat_c" });
  assert.deepEqual(masks[500], {
    modern: "weapons/models/knife/knife_bayonet/materials/composite_inputs/knife_bayonet_composite_inputs.vmat_c",
  });
  assert.equal(ANIMATED.filter((k) => masks[k].legacy).length, 34);
});

test("paint kits keep the pinned finishes and the record form", () => {
  assert.deepEqual({ ...kits[2], textures: kits[2].textures.length }, {
    resource: "materials/models/weapons/customization/paints/vmats/so_olive.vmat_c",
    style: 1, legacy: false, min: 0, max: 1, name: "so_olive", textures: 7,
  });
  assert.equal(kits[5].legacy, true);
  assert.equal(kits[1], undefined);
  assert.equal(kits[1398].style, null);
  assert.equal(kits[1398].textures.length, 35);
  for (const [index, kit] of Object.entries(kits)) {
    assert.deepEqual(Object.keys(kit), ["resource", "style", "legacy", "min", "max", "name", "textures"], index);
    assert.match(kit.resource, kit.legacy ? /\.vmat_c$/ : /\.(vmat|vcompmat)_c$/);
    assert.ok(kit.style === null || (Number.isInteger(kit.style) && kit.style >= 1 && kit.style <= 10));
    assert.ok(kit.min >= 0 && kit.min <= kit.max && kit.max <= 1, `wear range of ${index}`);
    assert.ok(kit.textures.length >= 5 && kit.textures.length <= 35);
    assert.deepEqual(kit.textures, [...new Set(kit.textures)].sort());
    // The paint export needs a file name longer than six characters ending ".vtex_c".
    for (const t of kit.textures) {
      assert.match(t, /\.vtex_c$/);
      assert.ok(t.slice(t.lastIndexOf("/") + 1).length > 6, t);
    }
  }
  const paths = Object.values(kits).map((k) => k.resource);
  assert.equal(new Set(paths).size, paths.length, "every paint kit has its own material");
});

test("item index: pinned props, kinds and record form", () => {
  assert.deepEqual(items["pet-3_1"], { resource: "models/chicken/chicken.vmdl_c", skin: "1" });
  assert.deepEqual(Object.keys(items["keychain-38"]), ["resource", "material"]);
  assert.match(items["agent-4613"].resource, /^agents\/models\/.+\.vmdl_c$/);
  assert.match(items["pet-1"].resource, /\/egg_pristine\.vmdl_c$/);
  const names = Object.keys(items);
  assert.deepEqual(names.slice(0, 3), ["agent-4613", "agent-4619", "agent-4680"]);
  assert.deepEqual(names.slice(-3), ["pet-5_7", "pet-5_8", "pet-5_9"]);
  assert.ok(names.indexOf("pet-3_10") < names.indexOf("pet-3_2"));
  assert.ok(items["base_weapon-weapon_ak47"] && items["base_weapon-sporty_gloves"]);
  const kind = /^(agent-\d+|base_weapon-[a-z0-9_]+|collectible-\d+|crate-\d+(_highlight)?|keychain-\d+|music_kit-\d+(_st)?|pet-\d+(_\d+)?)$/;
  for (const [key, prop] of Object.entries(items)) {
    assert.match(key, kind);
    assert.match(prop.resource, /\.vmdl_c$/, key);
    assert.equal(prop.mesh, undefined);
    if (prop.skin !== undefined) assert.match(prop.skin, /^([1-9]|1[0-3])$/, key);
    if (prop.material !== undefined) assert.match(prop.material, /\.vmat_c$/, key);
    assert.equal(prop.skin !== undefined, /^pet-\d+_\d+$/.test(key), key);
  }
});

test("sticker map: sticker ids to sticker materials, each its own", () => {
  assert.equal(stickers["sticker-1"], "stickers/dreamhack/dh_gologo1.vmat_c");
  for (const [id, path] of Object.entries(stickers)) {
    assert.match(id, /^sticker-[1-9]\d*$/);
    assert.match(path, /^stickers\/[a-z0-9_]+\/[a-z0-9_]+\.vmat_c$/);
  }
  const paths = Object.values(stickers);
  assert.equal(new Set(paths).size, paths.length);
});
