import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { VIEWER_PAGE, openViewerPage } from "./viewerPage.mjs";

let viewer;
let page;
let errors;

before(async () => {
  viewer = await openViewerPage(VIEWER_PAGE, { ready: "__viewerTest", viewport: { width: 400, height: 400 } });
  ({ page, errors } = viewer);
});

after(() => viewer?.close());

const srgbToLinear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const near = (actual, expected, label) => {
  actual.forEach((value, i) => assert.ok(Math.abs(value - expected[i]) <= 2.5 / 255, `${label}: got ${actual} expected ${expected}`));
};

describe("finish shaders in headless Chromium", () => {
  it("compile without a shader error for every style and variant, and take the material", async () => {
    const result = await page.evaluate(() => window.__viewerTest.compileAll());
    assert.ok(Object.keys(result).length >= 16);
    for (const [name, { painted, errors: shaderErrors }] of Object.entries(result)) {
      assert.deepEqual(shaderErrors, [], name);
      assert.equal(painted, 1, `${name} took the quad's material`);
    }
  });

  it("draw the hand-derived colours on a flat UV quad", async () => {
    const probe = (name) => page.evaluate((caseName) => window.__viewerTest.probe(caseName), name);
    const cases = [
      // Region red selects palette colour 1; no wear at wear 0.
      ["style 0 regions red → palette 1", [0.5, 0.25, 0.75].map(srgbToLinear)],
      // Custom Paint shows the art itself (sRGB texture, linear on screen).
      ["style 6 custom paint", [200, 100, 50].map((c) => srgbToLinear(c / 255))],
      // Art alpha 196 exposes the substrate: the material's own colour.
      ["style 6 art alpha 196 removes the paint", [0.1, 0.2, 0.3]],
      // Full metalness with no environment leaves no diffuse light.
      ["style 3 full metal", [0, 0, 0]],
      // Modern glove: material ID red → slot 1 → "g_vId2Color".
      ["modern glove slot 1", [0.5, 0.25, 0.75].map(srgbToLinear)],
      // Without any pattern image a Custom Paint finish paints nothing.
      ["no finish", [0.1, 0.2, 0.3]],
      // Legacy glove, slot 0, neutral detail (128/255) and no cavity: tint = linear(0.5) = 0.21404,
      // curvature 0.5² = 0.25, k = 1.125; grey hue → tint = 0.57735 × min(grain / 0.57735,
      // 3 × grain × 0.21404 × 1.125) with grain 128/255.
      ["legacy glove slot 0 at wear 0", Array(3).fill(0.57735 * Math.min((128 / 255) / 0.57735, 3 * (128 / 255) * srgbToLinear(0.5) * 1.125))],
    ];
    for (const [name, expected] of cases) near(await probe(name), expected, name);
  });

  it("report an incomplete texture set instead of a finished paint", async () => {
    const result = await page.evaluate(() => window.__viewerTest.incompleteFinish());
    assert.equal(result.complete, false);
    assert.deepEqual(result.loaded, ["pattern", "wear"]);
    assert.equal(result.exported, result.expected);
  });
});

describe("demo knife in the studio", () => {
  it("loads both carried demo models with their material and clips", async () => {
    const models = await page.evaluate(() => window.__viewerTest.demoModels());
    assert.equal(models.issue, null);
    assert.equal(models.source, "Модели и анимации из CS2. Покрытие восстановлено по игровым текстурам.");
    assert.deepEqual(models.knife, { meshes: ["stiletto"], materials: ["Doppler Black Pearl"], clip: null, idle: null, rotation: [0, 0.75, -0.45] });
    assert.deepEqual(models.firstPerson.materials, ["Doppler Black Pearl", "arms", "glove"]);
    assert.equal(models.firstPerson.meshes.length, 5);
    assert.equal(models.firstPerson.clip, "lookat01_stiletto");
    assert.equal(models.firstPerson.idle, "idle1_stiletto");
  });

  it("is painted with Black Pearl and lit with studio lighting, bloom and floor", async () => {
    const plain = await page.evaluate(() => window.__viewerTest.renderKnife(false));
    const painted = await page.evaluate(() => window.__viewerTest.renderKnife(true));
    assert.equal(painted.status, "painted");
    const lit = plain.grey.filter((v) => v > 40).length;
    assert.ok(lit > 5, `the lit knife covers part of the view (${lit} bright texels)`);
    const changed = painted.grey.filter((v, i) => Math.abs(v - plain.grey[i]) > 6).length;
    assert.ok(changed > 5, `painting changes the knife's pixels (${changed} texels differ)`);
    assert.deepEqual(errors, []);
  });
});
