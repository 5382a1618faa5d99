import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { PNG } from "pngjs";
import { openViewerPage } from "./viewerPage.mjs";

const STICKER_PAGE = "/tests/pages/stickers/index.html";
let viewer;
let page;
let errors;

before(async () => {
  viewer = await openViewerPage(STICKER_PAGE, { ready: "__stickerTest", viewport: { width: 480, height: 360 }, bridge: { label: "main" } });
  ({ page, errors } = viewer);
});

after(() => viewer?.close());

/** A PNG of width × height RGBA pixels, top row first. */
function png(width, height, pixels, colorType = 6) {
  const image = new PNG({ width, height, colorType: 6 });
  image.data.set(pixels.flat());
  return [...PNG.sync.write(image, { colorType })];
}

// A 4 × 2 colour image: wide, one nearly transparent pixel whose colour must survive.
const COLOUR = png(4, 2, [[200, 40, 10, 3], [0, 255, 0, 255], [1, 2, 3, 0], [255, 255, 255, 128], [10, 20, 30, 40], [90, 80, 70, 255], [0, 0, 0, 14], [9, 9, 9, 200]]);
const FILES = {
  "color.png": COLOUR,
  // The same colours without alpha: the decoder expands RGB too.
  "glitter-normal.png": png(4, 2, Array.from({ length: 8 }, (_, i) => [40 * i, 255 - 30 * i, 128, 255]), 2),
  "glitter-mask.png": png(4, 2, Array.from({ length: 8 }, (_, i) => [30 * i, 0, 0, 255])),
  "normal.png": png(4, 2, Array.from({ length: 8 }, () => [128, 128, 255, 255])),
  "roughness.png": png(4, 2, Array.from({ length: 8 }, (_, i) => [20 * i, 20 * i, 20 * i, 255])),
  "mask.png": png(4, 2, Array.from({ length: 8 }, () => [255, 128, 128, 255])),
  "spectrum.png": png(4, 2, Array.from({ length: 8 }, () => [255, 0, 255, 255])),
};
const STICKERS = {
  "sticker-1": { params: { g_bHolographicSticker0: "1" }, images: { color: "color.png", mask: "mask.png", spectrum: "spectrum.png" } },
  "sticker-7": {
    params: { g_bGlitterSticker0: "1", g_vColorTintSticker0: "1 0.5 0.25", g_flTintSaturateSticker0: "0.5" },
    images: { color: "color.png", glitterNormal: "glitter-normal.png", glitterMask: "glitter-mask.png", normal: "normal.png", roughness: "roughness.png" },
  },
};

describe("stickers in the 3D view", () => {
  it("bakes the same colour and glitter maps in the worker as on the page", async () => {
    await page.evaluate(([stickers, files]) => window.__stickerTest.serveStickers(stickers, files), [STICKERS, FILES]);
    for (const id of ["sticker-1", "sticker-7"]) {
      const worker = await page.evaluate((sticker) => window.__stickerTest.nativeMaps(sticker, false), id);
      const onPage = await page.evaluate((sticker) => window.__stickerTest.nativeMaps(sticker, true), id);
      assert.deepEqual(worker, onPage, id);
    }
    const plain = await page.evaluate(() => window.__stickerTest.nativeMaps("sticker-1", false));
    // Straight colour at alpha 3 (coverage 3 / 14 of 255 = 55), and no glitter maps without the flag.
    assert.deepEqual(plain.colour.slice(0, 4), [200, 40, 10, 55]);
    assert.deepEqual([plain.normal, plain.roughness, plain.metalness], [null, null, null]);
    const glitter = await page.evaluate(() => window.__stickerTest.nativeMaps("sticker-7", false));
    assert.equal(glitter.normal.length, 4 * 2 * 4);
    assert.deepEqual(errors, []);
  });

  it("shows a native sticker item as a sheet of the image's proportions on its release liner", async () => {
    const item = await page.evaluate(() => window.__stickerTest.stickerItem("sticker-1", "Sticker | Shooter", 0));
    assert.deepEqual(item.children, ["Release liner", "Sticker | Shooter"]);
    assert.deepEqual(item.sheet, [1, 0.5]);
    assert.deepEqual(item.liner.size.map((value) => Number(value.toFixed(5))), [1.015, 0.5075, 0.012]);
    assert.deepEqual([item.liner.z, item.liner.colour, item.liner.roughness, item.liner.env], [-0.007, "9c9c96", 0.93, 0.25]);
    assert.equal(item.material.native, "sticker-1");
    assert.equal(item.material.depthWrite, true);
    assert.equal(item.error, null);
    assert.deepEqual(item.shaderErrors, []);
  });

  it("falls back to the carried images, with their relief, gold tint and wear-mask alpha", async () => {
    const blacksite = await page.evaluate(() => window.__stickerTest.stickerItem("sticker-28", "Sticker | Blacksite", 0));
    assert.equal(blacksite.error, "Native sticker maps could not be loaded for Sticker | Blacksite. A reduced-detail preview is shown.");
    assert.deepEqual(blacksite.sheet, [1, 1]);
    assert.deepEqual([blacksite.material.normalMap, blacksite.material.roughnessMap, blacksite.material.roughness], [true, true, 0.88]);
    // Not a wear mask, unworn: the image is used as it is.
    assert.equal(blacksite.alpha, null);

    // A wear-mask image at wear 0 still bakes: alpha of 14 or more becomes opaque.
    const dawn = await page.evaluate(() => window.__stickerTest.stickerItem("sticker-103", "Sticker | Howling Dawn", 0));
    assert.deepEqual([dawn.material.normalMap, dawn.material.roughnessMap], [false, false]);
    assert.ok(dawn.alpha.opaqueShare > 0.95, `opaque share ${dawn.alpha.opaqueShare}`);

    const gold = await page.evaluate(() => window.__stickerTest.stickerItem("sticker-2156", "Sticker | Gold Autograph", 0.5));
    // sRGB (1, 0.92, 0.67) in linear terms, × 1.35.
    assert.deepEqual(gold.material.colour.map((value) => Number(value.toFixed(3))), [1.35, 1.117, 0.549]);
    assert.equal(gold.material.env, 1.2);
    assert.equal(gold.material.normalMap, true);
    // Worn by half through the scratch image: some of the stroke is gone, some partly.
    assert.ok(gold.alpha.opaqueShare < 1);
    assert.deepEqual([...blacksite.shaderErrors, ...dawn.shaderErrors, ...gold.shaderErrors], []);
  });

  it("plays the transfer on copies keyed after the sticker's own program and returns its material", async () => {
    const result = await page.evaluate(() => window.__stickerTest.transfer());
    assert.deepEqual(result.keys, ["velmora-native-sticker-holo-v1|velmora-sticker-transfer-v2", "velmora-native-sticker-holo-v1|velmora-sticker-transfer-v2"]);
    assert.deepEqual([result.transparent, result.running, result.restored], [true, false, true]);
    assert.deepEqual(result.shaderErrors, []);
    assert.deepEqual(errors, []);
  });
});
