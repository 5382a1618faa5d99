import { Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { bakeGlitterMaps, bakeStickerColour, glitterBakeRows, glitterMapsOver, stickerOrientation, wearAlpha, type GlitterInput, type Pixels } from "../../../src/viewer/stickers/stickerBake";
import { placeGlitterBand, splitGlitter } from "../../../src/viewer/stickers/glitterBands";
import { readStickerParams } from "../../../src/viewer/stickers/stickerParams";

const image = (width: number, height: number, pixels: number[][]): Pixels => ({ width, height, data: new Uint8Array(pixels.flat()) });
const close = (values: number[]) => values.map((value) => expect.closeTo(value, 5));

describe("sticker wear alpha", () => {
  it.each([
    ["worn through", 255, 255, 1, 0],
    ["unworn, full alpha", 255, 0, 0, 1],
    ["unworn, coverage S / 14", 7, 0, 0, 0.5],
    ["a resistant pixel on a bright scratch", 255, 255, 0.5, 1],
    ["a dark scratch wears it away", 255, 0, 0.5, 0],
    // (105 / 255 × (0.56 + 255 / 580) − 0.5^1.28) × 19 + 0.5
    ["the edge of a scratch", 255, 105, 0.5, 0.4968],
  ])("%s", (_name, source, scratch, wear, alpha) => {
    expect(wearAlpha(source, scratch, wear)).toBeCloseTo(alpha, 3);
  });
});

describe("native sticker colour bake", () => {
  const colour = image(2, 2, [[255, 0, 0, 255], [100, 100, 100, 7], [0, 0, 0, 0], [10, 20, 30, 14]]);

  it("desaturates by luminance and takes alpha from the pixel's own coverage", () => {
    const out = bakeStickerColour({ colour, tint: [1, 1, 1], saturation: 0.5, wear: 0 });
    // Red: luma 54.213, half way to 255 and to 0; grey keeps its value; the last pixel: luma 18.596.
    expect([...out]).toEqual([155, 27, 27, 255, 100, 100, 100, 128, 0, 0, 0, 0, 14, 19, 24, 255]);
  });

  it("tints per channel, reads the wear image's red and scratches only while worn", () => {
    const wearImage = image(1, 1, [[14, 0, 0, 255]]);
    const scratches = image(1, 1, [[0, 0, 0, 255]]);
    const unworn = bakeStickerColour({ colour, tint: [2, 1, 0.5], saturation: 1, wear: 0, wearImage, scratches });
    expect([...unworn.slice(4, 8)]).toEqual([200, 100, 50, 255]);
    const worn = bakeStickerColour({ colour, tint: [1, 1, 1], saturation: 1, wear: 0.5, wearImage, scratches });
    expect([...worn].filter((_, index) => index % 4 === 3)).toEqual([0, 0, 0, 0]);
  });

  it.each([0, 0.4])("bakes the same with a wear image that repeats the colour's own alpha (wear %s)", (wear) => {
    const wearImage = image(2, 2, [[255, 1, 1, 1], [7, 0, 0, 0], [0, 9, 9, 9], [14, 0, 0, 0]]);
    const settings = { tint: [1, 0.9, 0.8] as [number, number, number], saturation: 0.8, wear };
    expect([...bakeStickerColour({ colour, ...settings, wearImage })]).toEqual([...bakeStickerColour({ colour, ...settings })]);
  });
});

/** A noisy image, and the same image scaled up by repeating each pixel `times` × `times`. */
function noisy(width: number, height: number, seed: number): Pixels {
  let state = seed;
  const data = new Uint8Array(width * height * 4).map(() => (state = (Math.imul(state, 1664525) + 1013904223) >>> 0) >>> 24);
  return { width, height, data };
}

function scaledUp(source: Pixels, times: number): Pixels {
  const width = source.width * times;
  const height = source.height * times;
  const data = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const from = (Math.floor(y / times) * source.width + Math.floor(x / times)) * 4;
      data.set(source.data.subarray(from, from + 4), (y * width + x) * 4);
    }
  }
  return { width, height, data };
}

describe("glitter maps", () => {
  it("blends the glitter normal by mask and normal alpha", () => {
    const glitterNormal = image(2, 1, [[255, 0, 255, 255], [255, 0, 255, 0]]);
    const glitterMask = image(2, 1, [[255, 0, 0, 255], [255, 0, 0, 255]]);
    const maps = bakeGlitterMaps({ width: 2, height: 1, glitterNormal, glitterMask });
    // (1, −1, 1) / √3 and the flat normal where the glitter's alpha is 0.
    expect([...maps.normal]).toEqual([201, 54, 201, 255, 128, 128, 255, 255]);
    expect([...maps.roughness]).toEqual([55, 55, 55, 255, 153, 153, 153, 255]);
    expect([...maps.metalness]).toEqual([0, 0, 255, 255, 0, 0, 0, 255]);
  });

  it("starts from the sticker's own roughness", () => {
    const maps = bakeGlitterMaps({
      width: 1, height: 1, glitterNormal: image(1, 1, [[128, 128, 255, 255]]), glitterMask: image(1, 1, [[51, 0, 0, 255]]), roughness: image(1, 1, [[200, 0, 0, 255]]),
    });
    expect(maps.roughness[0]).toBe(171);
  });

  it("reads images smaller than the maps like the same images already at the maps' size", () => {
    const small = { glitterNormal: noisy(3, 2, 1), glitterMask: noisy(3, 2, 2), normal: noisy(3, 2, 3), roughness: noisy(3, 2, 4) };
    const resampled = bakeGlitterMaps({ width: 6, height: 4, ...small });
    const full = Object.fromEntries(Object.entries(small).map(([role, pixels]) => [role, scaledUp(pixels, 2)]));
    const direct = bakeGlitterMaps({ width: 6, height: 4, glitterNormal: full.glitterNormal, glitterMask: full.glitterMask, normal: full.normal, roughness: full.roughness });
    expect(direct).toEqual(resampled);
  });

  it.each([
    ["images of the maps' size are written over", 1, true],
    ["smaller images are left alone", 2, false],
  ])("bakes the same maps over its own images: %s", (_name, times, over) => {
    const images = () => ({ glitterNormal: noisy(6 / times, 4 / times, 5), glitterMask: noisy(6 / times, 4 / times, 6), roughness: noisy(6 / times, 4 / times, 7) });
    const owned = images();
    const maps = glitterMapsOver({ width: 6, height: 4, ...owned });
    glitterBakeRows({ width: 6, height: 4, ...owned }, maps)(0, 4);
    expect(maps).toEqual(bakeGlitterMaps({ width: 6, height: 4, ...images() }));
    expect(maps.normal.buffer === owned.glitterNormal.data.buffer && maps.roughness.buffer === owned.glitterMask.data.buffer).toBe(over);
  });

  it.each([
    [5, 7, 2],
    [5, 7, 3],
    [5, 7, 7],
    // Bands of more than a copying step.
    [600, 900, 2],
  ])("bakes the same %i × %i maps split into %i bands of rows", async (width, height, parts) => {
    const images = () => ({ width, height, glitterNormal: noisy(width, height, 8), glitterMask: noisy(width, height, 9), normal: noisy(width, height, 10), roughness: noisy(width, height, 11) });
    const input = images();
    const split = await splitGlitter(input, parts);
    if (!split) throw new Error("not split");
    // Each part as a worker bakes it: over the images it is handed, only its own rows.
    const bake = (part: GlitterInput, from: number, to: number) => {
      const maps = glitterMapsOver(part);
      glitterBakeRows(part, maps)(from, to);
      return maps;
    };
    const bands = split.bands.map((band) => ({ from: band.from, maps: bake(band.input, 0, band.input.height) }));
    const whole = bake(input, 0, split.firstRows);
    for (const band of bands) await placeGlitterBand(whole, width, band.from, band.maps);
    expect(split.bands.length).toBe(parts - 1);
    const expected = bakeGlitterMaps(images());
    for (const map of ["normal", "roughness", "metalness"] as const) expect(Buffer.from(whole[map]).equals(Buffer.from(expected[map]))).toBe(true);
  });

  it("does not split a bake that resamples its images", async () => {
    expect(await splitGlitter({ width: 4, height: 4, glitterNormal: noisy(2, 2, 1), glitterMask: noisy(4, 4, 2) }, 3)).toBeNull();
  });
});

describe("sticker orientation", () => {
  it.each<[string, { normal: number[]; tangent?: number[] }, number, number[], number[]]>([
    ["facing Z, unturned", { normal: [0, 0, 1] }, 0, [1, 0, 0], [0, 0, 1]],
    ["facing Z, turned 90°", { normal: [0, 0, 1] }, 90, [0, 1, 0], [0, 0, 1]],
    ["facing up uses X as reference", { normal: [0, 1, 0] }, 0, [0, 0, 1], [0, 1, 0]],
    ["a tangent off the normal is projected", { normal: [0, 0, 2], tangent: [0, 1, 1] }, 0, [0, 1, 0], [0, 0, 1]],
  ])("%s", (_name, placement, rotation, right, out) => {
    const turn = stickerOrientation(placement, rotation);
    expect(new Vector3(1, 0, 0).applyQuaternion(turn).toArray()).toEqual(close(right));
    expect(new Vector3(0, 0, 1).applyQuaternion(turn).toArray()).toEqual(close(out));
  });
});

describe("sticker parameters", () => {
  it("reads numbers out of texts and flags only when exactly 1", () => {
    expect(readStickerParams({ g_vColorTintSticker0: "[0.5 1e0 -2]", g_bGlitterSticker0: "1", g_bHolographicSticker0: "1.0", TextureRoughnessSticker0: "0.01 0 0" })).toEqual({
      tint: [0.5, 1, -2], saturation: 1, colourBoost: 1, metallic: false, glitter: true, holographic: false, sfxBoost: 1, roughness: 0.045,
    });
    expect(readStickerParams({ g_vColorTintSticker0: "none", g_flTintSaturateSticker0: "1e999" })).toMatchObject({ tint: [1, 1, 1], saturation: 1 });
  });
});
