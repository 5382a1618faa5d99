import { describe, expect, it } from "vitest";
import { findFinishImage, type FinishSource } from "../../../src/viewer/finish/finishImages";
import { buildFinishRecipe, srgbToLinear } from "../../../src/viewer/finish/finishRecipe";

const weapon = (vmat: string, extra: Partial<FinishSource> = {}): FinishSource => ({ vmat, images: {}, style: 2, ...extra });

describe("findFinishImage", () => {
  const source = weapon("", {
    images: {
      "paint/dragon.png": "a1",
      "inputs/dragon.png": "a2",
      "inputs/ak47_masks.png": "a3",
      "paint/default_rough.png": "a4",
      "paint/grime.png": "a5",
    },
  });
  it.each([
    ["prefers the named group", "inputs", ["materials/x/dragon.vtex"], "a2"],
    ["falls back to any group", "paint", ["c:\\art\\AK47_MASKS.tga"], "a3"],
    ["skips empty candidates and takes the next", "paint", [undefined, "", "grime.vtex"], "a5"],
    ["strips a compiler suffix within the group", "paint", ["materials/dragon_tga_0f3a9b.vtex"], "a1"],
    ["never matches default_ names", "paint", ["default_rough.vtex"], null],
    ["answers null when nothing matches", "paint", ["nothing.vtex"], null],
  ] as const)("%s", (_name, group, candidates, asset) => {
    expect(findFinishImage(source, group, candidates)).toBe(asset);
  });
});

describe("buildFinishRecipe", () => {
  it.each([
    ["style from the table when the material names none", weapon("", { style: 7 }), 6],
    ["style 0 when the table has none", weapon("", { style: 0 }), 0],
    ["style from the material", weapon('"F_PAINT_STYLE" "8"'), 8],
    ["extended template", weapon('include "materials/x/so_extended_template.vmat"\n"F_PAINT_STYLE" "3"'), 12],
    ["legacy glove", { vmat: '"shader" "csgo_customglove.vfx"', images: {}, style: 4 }, 10],
    ["glove by missing style", { vmat: "", images: {}, style: null }, 10],
    ["modern glove", { vmat: '"TextureObjectMaterialId" "ids.vtex"', images: {}, style: null }, 11],
  ] as const)("%s", (_name, source, style) => {
    expect(buildFinishRecipe(source as FinishSource).style).toBe(style);
  });

  it("styles 6, 8 and 9 have no spread unless the material names a range", () => {
    for (const style of [6, 8, 9]) {
      const recipe = buildFinishRecipe(weapon(`"F_PAINT_STYLE" "${style}"\n"g_flPatternTexCoordRotation" "30"`));
      expect([recipe.x, recipe.y, recipe.rotation]).toEqual([[0, 0], [0, 0], [30, 30]]);
    }
    const ranged = buildFinishRecipe(weapon('"F_PAINT_STYLE" "9"\n"g_vPatternTexCoordOffset_X_Max" "0.4"'));
    expect(ranged.x).toEqual([0, 0.4]);
    const spread = buildFinishRecipe(weapon('"F_PAINT_STYLE" "2"\n"g_vPatternTexCoordOffset" "[0.2 0.1]"'));
    expect([spread.x, spread.y, spread.rotation]).toEqual([[0.2, 1.2], [0.1, 1.1], [0, 360]]);
  });

  it("weapon palette repeats four sRGB colours converted to linear; style 10 keeps them", () => {
    const recipe = buildFinishRecipe(weapon('"g_vColor0" "[1 0.5 0]"'));
    expect(recipe.palette).toHaveLength(8);
    expect(recipe.palette[0]).toEqual([1, srgbToLinear(0.5), 0]);
    expect(recipe.palette[4]).toEqual(recipe.palette[0]);
    expect(recipe.palette[1][0]).toBeCloseTo(srgbToLinear(0.55));
    const glove = buildFinishRecipe({ vmat: '"g_vColorTint3" "[0.5 0.5 0.5]"', images: {}, style: null });
    expect(glove.palette[2]).toEqual([0.5, 0.5, 0.5]);
  });

  it("weapon scale uses the weapon's UV scale unless told to ignore it", () => {
    const inputs = '"g_flUvScale1" "2"\n"g_flWeaponLength1" "10"';
    expect(buildFinishRecipe(weapon('"g_flPatternTexCoordScale" "1.5"', { inputs })).scale).toEqual([3, 3]);
    expect(buildFinishRecipe(weapon('"g_flPatternTexCoordScale" "1.5"\n"g_bIgnoreWeaponSizeScale" "1"', { inputs })).scale).toEqual([1.5, 1.5]);
    expect(buildFinishRecipe(weapon("", { inputs })).projectionScale).toBeCloseTo(1 / (0.0254 * 10));
  });

  it("anodized needs all four images and no split mask; only then stock and grunge", () => {
    const images = {
      "paint/pat.png": "p",
      "paint/masks.png": "m",
      "inputs/ao.png": "c",
      "paint/paint_wear.png": "w",
      "inputs/color.png": "s",
      "paint/grunge.png": "g",
    };
    const vmat = '"F_PAINT_STYLE" "4"\n"g_tPattern" "pat.vtex"\n"TextureMasks1" "masks.vtex"\n"g_tGrunge" "grunge.vtex"';
    const inputs = '"TextureAmbientOcclusion1" "ao.vtex"\n"TextureColor1" "color.vtex"';
    const full = buildFinishRecipe(weapon(vmat, { images, inputs }));
    expect([full.anodized, full.stock, full.grunge, full.wear, full.cavity]).toEqual([true, "s", "g", "w", "c"]);
    const split = buildFinishRecipe(weapon(vmat, { images, inputs: `${inputs}\n"F_SEPARATE_CHANNEL_INPUTS" "1"` }));
    expect([split.anodized, split.stock, split.splitWearMask]).toEqual([false, null, true]);
  });

  it("fade ramp needs a fade pattern in anodized_air and a knife position map", () => {
    const vmat = '"F_PAINT_STYLE" "5"\n"TexturePattern" "materials/anodized_air/fade_vertical.vtex"';
    expect(buildFinishRecipe(weapon(vmat, { inputs: '"TexturePosition1" "models/knife/stiletto_pos.vtex"' })).fadeRamp).toBe(true);
    expect(buildFinishRecipe(weapon(vmat, { inputs: '"TexturePosition1" "models/rifles/ak_pos.vtex"' })).fadeRamp).toBe(false);
  });

  it("modern glove reads layers, tint amounts and pattern palette indices", () => {
    const vmat = [
      '"TextureObjectMaterialId" "ids.vtex"',
      '"TextureSurfaceAlbedo2" "cloth.vtex"',
      '"TextureSurfaceTintMask2" "[0.4 0 0 0]"',
      '"TextureSurfaceMetalness2" "[0.8 0 0 0]"',
      '"g_vPatternPaletteIndices" "[3 9 0 1]"',
      '"F_PATTERN_PAINT" "1"',
    ].join("\n");
    const recipe = buildFinishRecipe({ vmat, images: { "paint/ids.png": "i", "paint/cloth.png": "c" }, style: null });
    expect(recipe.regions).toBe("i");
    expect(recipe.x).toEqual([0, 0]);
    const layer = recipe.modernGlove!.layers[1];
    expect([layer.albedo, layer.tintAmount, layer.metalness, layer.grade[3]]).toEqual(["c", 0.4, 0.8, 0.43]);
    expect(recipe.glovePatternColors).toEqual([recipe.palette[2], recipe.palette[7], recipe.palette[0], recipe.palette[0]]);
    expect(buildFinishRecipe({ vmat, images: {}, style: null }).modernGlove).toBeNull();
  });

  it("legacy glove reads per-layer vectors and damage levels", () => {
    const vmat = '"shader" "csgo_customglove.vfx"\n"g_fDetailScale2" "3"\n"g_vDamageLevels4" "[0.1 0.2]"\n"g_nPatternMode" "1"';
    const legacy = buildFinishRecipe({ vmat, images: {}, style: null }).legacyGlove!;
    expect(legacy.scale).toEqual([1, 3, 1, 1]);
    expect([legacy.damageMin, legacy.damageMax]).toEqual([[0.06, 0.06, 0.06, 0.1], [0.4, 0.4, 0.4, 0.2]]);
    expect(legacy.patternMode).toBe(1);
  });
});
