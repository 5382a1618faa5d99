import { NearestFilter, NoColorSpace, RepeatWrapping, SRGBColorSpace } from "three";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildFinishRecipe } from "../../../src/viewer/finish/finishRecipe";
import { SHARED_PAINT_WEAR, loadFinishTextures, slotSettings } from "../../../src/viewer/finish/finishTextures";
import { readLocalPng } from "../../../src/viewer/finish/localPng";

/** The first 24 bytes of a PNG of the given size. */
function pngHeader(width: number, height: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(24);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const view = new DataView(bytes.buffer);
  view.setUint32(16, width);
  view.setUint32(20, height);
  return bytes;
}

const decoded: { width: number; height: number; options: ImageBitmapOptions; closed: boolean }[] = [];

beforeEach(() => {
  decoded.length = 0;
  vi.stubGlobal("createImageBitmap", async (_blob: Blob, options: ImageBitmapOptions) => {
    const bitmap = { width: options.resizeWidth!, height: options.resizeHeight!, options, closed: false, close: () => (bitmap.closed = true) };
    decoded.push(bitmap);
    return bitmap;
  });
});
afterEach(() => vi.unstubAllGlobals());

describe("readLocalPng", () => {
  it.each([
    ["too short", new Uint8Array(10), "Invalid local PNG"],
    ["not a PNG", new Uint8Array(24).fill(1), "Invalid local PNG"],
    ["zero width", pngHeader(0, 10), "Invalid texture size"],
    ["too tall", pngHeader(10, 16385), "Invalid texture size"],
  ])("refuses %s", async (_name, bytes, message) => {
    await expect(readLocalPng(bytes, 2048, "high")).rejects.toThrow(message);
  });

  it("downscales while decoding, without colour conversion or premultiplied alpha", async () => {
    await readLocalPng(pngHeader(4096, 1000), 2048, "pixelated");
    expect(decoded[0].options).toEqual({
      resizeWidth: 2048,
      resizeHeight: 500,
      colorSpaceConversion: "none",
      premultiplyAlpha: "none",
      resizeQuality: "pixelated",
    });
  });
});

describe("slotSettings", () => {
  const weapon = (style: number) => buildFinishRecipe({ vmat: `"F_PAINT_STYLE" "${style}"`, images: {}, style: 1 });
  const glove = buildFinishRecipe({ vmat: "", images: {}, style: null });
  it.each([
    ["custom paint pattern is sRGB", slotSettings("pattern", weapon(6)).srgb, true],
    ["hydrographic pattern is data", slotSettings("pattern", weapon(2)).srgb, false],
    ["glove regions never blend", [slotSettings("regions", glove).nearest, slotSettings("regions", glove).quality], [true, "pixelated"]],
    ["weapon regions filter", slotSettings("regions", weapon(2)).nearest, false],
    ["grunge is sRGB and repeats", [slotSettings("grunge", weapon(4)).srgb, slotSettings("grunge", weapon(4)).wrapS], [true, RepeatWrapping]],
    ["detail layers at 1024", slotSettings("detail2", glove).maxSide, 1024],
  ])("%s", (_name, actual, expected) => {
    expect(actual).toEqual(expected);
  });

  it("clamps the pattern only where the material says so", () => {
    const recipe = buildFinishRecipe({ vmat: '"F_PAINT_STYLE" "6"\n"g_nPatternTextureVerticalSampling" "1"', images: {}, style: 7 });
    const settings = slotSettings("pattern", recipe);
    expect([settings.wrapS === RepeatWrapping, settings.wrapT === RepeatWrapping]).toEqual([true, false]);
  });
});

describe("loadFinishTextures", () => {
  const source = {
    vmat: '"F_PAINT_STYLE" "4"\n"g_tPattern" "art.vtex"\n"TextureMasks1" "masks.vtex"\n"g_bOverrideAmbientOcclusion" "0"',
    inputs: '"TextureAmbientOcclusion1" "ao.vtex"',
    images: { "paint/art.png": "art", "paint/masks.png": "masks", "inputs/ao.png": "ao" },
    style: 5,
  };

  it("reads each asset once, shares the cavity image as ambient occlusion and adds the shared wear", async () => {
    const reads: string[] = [];
    const fetched: string[] = [];
    vi.stubGlobal("fetch", async (url: string) => {
      fetched.push(url);
      return new Response(pngHeader(1024, 1024));
    });
    const recipe = buildFinishRecipe(source);
    const set = await loadFinishTextures(recipe, async (asset) => (reads.push(asset), pngHeader(4096, 4096)), false);
    expect(reads.sort()).toEqual(["ao", "art", "masks"]);
    expect(fetched).toEqual([SHARED_PAINT_WEAR]);
    expect(set.complete).toBe(true);
    expect(set.textures.ambientOcclusion).toBe(set.textures.cavity);
    expect((set.textures.cavity!.image as ImageBitmap).width).toBe(1536);
    expect(set.textures.pattern!.colorSpace).toBe(NoColorSpace);
    expect(set.textures.wear!.wrapS).toBe(RepeatWrapping);
    set.dispose();
    expect(decoded.every((bitmap) => bitmap.closed)).toBe(true);
  });

  it("drops failed slots and says the set is incomplete", async () => {
    vi.stubGlobal("fetch", async () => new Response("gone", { status: 404 }));
    const recipe = buildFinishRecipe(source);
    const set = await loadFinishTextures(recipe, async (asset) => (asset === "masks" ? Promise.reject(new Error("x")) : pngHeader(8, 8)), false);
    expect(set.complete).toBe(false);
    expect(Object.keys(set.textures).sort()).toEqual(["ambientOcclusion", "cavity", "pattern"]);
  });

  it("decodes glove regions for exact IDs", async () => {
    const recipe = buildFinishRecipe({ vmat: '"TextureLayerMask" "ids.vtex"', images: { "paint/ids.png": "ids" }, style: null });
    const set = await loadFinishTextures(recipe, async () => pngHeader(64, 64), true);
    expect(set.textures.regions!.minFilter).toBe(NearestFilter);
    expect(set.textures.regions!.colorSpace).not.toBe(SRGBColorSpace);
  });
});
