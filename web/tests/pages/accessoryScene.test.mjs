import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { PNG } from "pngjs";
import { openViewerPage } from "./viewerPage.mjs";

const ACCESSORY_PAGE = "/tests/pages/accessories/index.html";
let viewer;
let page;
let errors;

before(async () => {
  viewer = await openViewerPage(ACCESSORY_PAGE, { ready: "__accessoryTest", viewport: { width: 480, height: 360 }, bridge: { label: "main" } });
  ({ page, errors } = viewer);
});

after(() => viewer?.close());

/** A 2 × 2 PNG from four RGBA pixels, top row first. */
function png(pixels) {
  const image = new PNG({ width: 2, height: 2, colorType: 6 });
  image.data.set(pixels.flat());
  return [...PNG.sync.write(image, { colorType: 6 })];
}

const grey = (value, alpha = 255) => png(Array.from({ length: 4 }, () => [value, value, value, alpha]));
const FILES = {
  // The top-left pixel is nearly transparent: its colour must survive the read-back.
  "color.png": png([[200, 40, 10, 3], [10, 200, 10, 255], [10, 10, 200, 255], [255, 255, 255, 255]]),
  "glitter-normal.png": grey(128),
  "glitter-mask.png": grey(255),
  "mask.png": grey(200),
  "spectrum.png": grey(180),
};
const HOLO = {
  params: { g_bHolographicSticker0: "1", g_bGlitterSticker0: "1" },
  images: { color: "color.png", glitterNormal: "glitter-normal.png", glitterMask: "glitter-mask.png", mask: "mask.png", spectrum: "spectrum.png" },
};
// Mask and spectrum without the flag: no holographic stage.
const PLAIN = { params: { g_bHolographicSticker0: "0" }, images: { color: "color.png", mask: "mask.png", spectrum: "spectrum.png" } };
const SPOT = { point: [0, 0, 0.03], normal: [0, 0, 1] };

describe("weapon accessories on a model", () => {
  it("stacks native stickers in slot order and mounts a charm on its eyelet", async () => {
    await page.evaluate(([stickers, files]) => window.__accessoryTest.serveStickers(stickers, files), [{ "sticker-1": HOLO, "sticker-2": PLAIN }, FILES]);
    const ids = ["sticker-1", "sticker-2", "sticker-1", "sticker-2", "sticker-1"];
    const record = { stickers: ids.map((id) => ({ id, placement: SPOT })), charms: [{ id: "keychain-1" }] };
    const summary = await page.evaluate((value) => window.__accessoryTest.assemble(value), record);

    assert.deepEqual(summary.stickers.map((sticker) => [sticker.name, sticker.slot, sticker.renderOrder]), [
      ["Sticker 1", 0, -10], ["Sticker 2", 1, -9], ["Sticker 3", 2, -8], ["Sticker 4", 3, -7], ["Sticker 5", 4, -6],
    ]);
    // Later slots lie above earlier ones, all facing out of the surface.
    for (let slot = 1; slot < 5; slot += 1) assert.ok(summary.stickers[slot].offset > summary.stickers[slot - 1].offset);
    for (const sticker of summary.stickers) assert.ok(sticker.facing > 0.99);
    assert.deepEqual(summary.stickers[0].roles, ["color", "glitterMask", "glitterNormal", "mask", "spectrum"]);
    assert.deepEqual(summary.stickers[1].roles, ["color"]);
    assert.equal(summary.stickers[0].key, "velmora-native-sticker-holo-v1");
    assert.notEqual(summary.stickers[1].key, "velmora-native-sticker-holo-v1");
    assert.deepEqual(summary.stickers.map((sticker) => sticker.error), [null, null, null, null, null]);
    assert.deepEqual(summary.notices, []);
    // Straight read-back: the colour of an alpha-3 pixel is kept; alpha = 3 / 14 coverage.
    assert.deepEqual(summary.colourPixel, [200, 40, 10, 55]);

    assert.deepEqual(summary.charms.map((charm) => charm.name), ["Charm mount 1"]);
    assert.deepEqual(summary.charms[0].children, ["Charm eyelet", "Charm 1 - keychain-1"]);
    for (const name of ["Weapon accessories", "Charm peg", "Charm ring", "Native charm suspension"]) assert.ok(summary.names.includes(name), name);
    // The 2-unit charm model is scaled to 0.047.
    assert.ok(Math.abs(summary.charms[0].swingScale - 0.0235) < 1e-6);
    // Settled on its first update: hanging down, pushed out of the box it hangs from.
    assert.ok(summary.charms[0].hangs < -0.5, `hangs ${summary.charms[0].hangs}`);
    assert.deepEqual(summary.shaderErrors, []);
    assert.deepEqual(errors.filter((text) => !text.includes("native sticker")), []);
  });

  // Where each part of the combined model lies (x, y) and whether it turns with the glove bone.
  for (const [surface, x, y, follows] of [["weapon", 1, 0, false], ["gloves", -1, 0, true], ["agent", 0, 0, false], ["pet", 0, 1, false]]) {
    it(`mounts a charm on the ${surface} surface of a combined model`, async () => {
      await page.evaluate(([stickers, files]) => window.__accessoryTest.serveStickers(stickers, files), [{}, FILES]);
      const result = await page.evaluate((kind) => window.__accessoryTest.assembleOnSurface(kind), surface);
      const [lx, ly] = result.landed;
      assert.ok(Math.abs(lx - x) <= 0.16 && Math.abs(ly - y) <= 0.06, `${surface} landed at ${result.landed}`);
      // Only the charm on the skinned gloves needs an attachment that follows its surface.
      assert.deepEqual(result.anchors, follows ? ["Surface attachment"] : []);
      const moved = follows ? result.expected : result.landed;
      for (let axis = 0; axis < 3; axis += 1) assert.ok(Math.abs(result.turned[axis] - moved[axis]) < 1e-4, `${surface} turned to ${result.turned}, not ${moved}`);
      if (follows) assert.ok(Math.hypot(...result.turned.map((value, axis) => value - result.landed[axis])) > 0.01);
    });
  }

  it("puts the StatTrak module where the weapon's table says and a name tag beside it", async () => {
    const rifle = await page.evaluate(() => window.__accessoryTest.assemble({ statTrak: 42, nameTag: "Velmora" }, 7));
    // Definition 7's "stattrak" row, (8.379861, 0.51921, 1.32158) in game inches, in the viewer's axes.
    assert.deepEqual(rifle.counter.position.map((value) => Number(value.toFixed(6))), [0.013188, 0.033568, 0.212848]);
    assert.deepEqual(rifle.counter.materials, ["stattrak_module", "stattrak_module_display"]);
    assert.equal(rifle.counter.emissive, true);
    assert.ok(Math.abs(rifle.nameTag.scale - 0.046) < 1e-9);
    const knife = await page.evaluate(() => window.__accessoryTest.assemble({ statTrak: 7 }, 500));
    assert.deepEqual(knife.counter.materials, ["stattrak_module_display_knife"]);
    // Index 12 has no mount: no module, and the name tag falls back to the surface.
    const none = await page.evaluate(() => window.__accessoryTest.assemble({ statTrak: 7, nameTag: "x" }, 12));
    assert.equal(none.counter, null);
    assert.ok(none.nameTag.scale > 0);
    assert.deepEqual(knife.shaderErrors, []);
  });

  it("compiles the plumage roughness of pets", async () => {
    const result = await page.evaluate(() => window.__accessoryTest.compilePlumage());
    assert.deepEqual(result.keys.map((key) => key.slice(key.indexOf("/"))), ["/plumage-roughness-0.68", "/plumage-roughness-0.86"]);
    assert.deepEqual(result.shaderErrors, []);
  });

  it("compiles the charm liquid", async () => {
    const result = await page.evaluate(() => window.__accessoryTest.compileLiquid());
    assert.deepEqual(result.keys, ["velmora-liquid-v1", "velmora-liquid-v1"]);
    assert.deepEqual(result.shaderErrors, []);
  });

  it("compiles frost in both styles and every mask mode", async () => {
    const result = await page.evaluate(() => window.__accessoryTest.compileFrost());
    assert.deepEqual(result.keys, Array(10).fill("-velmora-frost-v6"));
    assert.deepEqual(result.shaderErrors, []);
  });

  it("releases every material and texture of a failed assembly", async () => {
    await page.evaluate(([stickers, files]) => window.__accessoryTest.serveStickers(stickers, files), [{ "sticker-1": HOLO }, FILES]);
    const record = { stickers: [{ id: "sticker-1", placement: SPOT }, { id: "sticker-1" }], charms: [{ id: "keychain-1" }, { id: "keychain-9" }] };
    const result = await page.evaluate((value) => window.__accessoryTest.failedAssembly(value), record);
    assert.notEqual(result.error, "");
    assert.ok(result.made >= 8, `made ${result.made}`);
    assert.equal(result.unreleased, 0, JSON.stringify(result));
  });
});
