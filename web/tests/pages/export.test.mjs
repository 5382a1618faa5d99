import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { PNG } from "pngjs";
import { riggedLoadoutGlb } from "../../scripts/demo-assets/agentFigure.mjs";
import { calls, recordToasts, serveDist, waitForToast } from "./harness.mjs";
import { openStudio } from "./studioPage.mjs";
import { openViewerPage } from "./viewerPage.mjs";

const EXPORT_PAGE = "/tests/pages/export/index.html";
const VALIDATOR = resolve(fileURLToPath(new URL(".", import.meta.url)), "../../../tools/validate-glb.mjs");
const run = promisify(execFile);

let viewer;
let browser;
let page;
let errors;
let folder;

before(async () => {
  viewer = await openViewerPage(EXPORT_PAGE, { ready: "__exportTest", bridge: { label: "main" } });
  ({ browser, page, errors } = viewer);
  folder = await mkdtemp(join(tmpdir(), "velmora-export-page-"));
});

after(async () => {
  await viewer?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
});

/** A 2 × 2 RGBA PNG of one colour. */
function png(rgba) {
  const image = new PNG({ width: 2, height: 2, colorType: 6 });
  for (let at = 0; at < 16; at += 4) image.data.set(rgba, at);
  return [...PNG.sync.write(image, { colorType: 6 })];
}

let rigged;
/** The loadout and scene exports of the rigged loadout, made once for the tests that read them. */
function riggedExports() {
  rigged ??= riggedLoadoutGlb().then((rig) => page.evaluate(([bytes, colour]) => window.__exportTest.exportRiggedLoadout(bytes, colour), [[...rig], png([200, 40, 10, 255])]));
  return rigged;
}

/** The JSON chunk of a GLB. */
function glbDocument(bytes) {
  assert.equal(bytes.readUInt32LE(0), 0x46546c67, "GLB magic");
  const length = bytes.readUInt32LE(12);
  return JSON.parse(bytes.subarray(20, 20 + length).toString("utf8"));
}

describe("export assembly in headless Chromium", () => {
  it("exports the demo knife as a valid GLB with baked atlases and UVs inside 0 … 1", async () => {
    const glb = Buffer.from(await page.evaluate(() => window.__exportTest.exportDemo()), "base64");
    const file = join(folder, "knife.glb");
    await writeFile(file, glb);
    const { stdout } = await run(process.execPath, [VALIDATOR, file]);
    assert.match(stdout, /: 0 errors,/);
    const document = glbDocument(glb);
    const textureNames = (document.textures ?? []).map((texture) => texture.name);
    assert.ok(textureNames.some((name) => name?.endsWith("_BaseColor")), `textures ${textureNames}`);
    assert.ok(textureNames.some((name) => name?.endsWith("_MetallicRoughness")), `textures ${textureNames}`);
    for (const mesh of document.meshes) {
      for (const primitive of mesh.primitives) {
        const accessor = document.accessors[primitive.attributes.TEXCOORD_0];
        assert.ok(accessor.min.every((value) => value >= 0) && accessor.max.every((value) => value <= 1), `${accessor.min} … ${accessor.max}`);
      }
    }
    assert.deepEqual(errors, []);
  });

  it("exports a gloved loadout whose rifle carries a sticker and a charm, and a scene of it, that pass the validator", async () => {
    const { loadout, scene } = await riggedExports();
    const files = [["loadout.glb", loadout], ...scene.map((part, index) => [`scene part ${index}.glb`, part])];
    for (const [name, bytes] of files) await writeFile(join(folder, name), Buffer.from(bytes, "base64"));
    // The validator exits 1 on errors; its report tells which file and why.
    const report = await run(process.execPath, [VALIDATOR, ...files.map(([name]) => join(folder, name))]).then(({ stdout }) => stdout, (failure) => failure.stdout);
    for (const [name] of files) assert.match(report, new RegExp(`${name}: 0 errors,`), report);
    assert.deepEqual(errors, []);
  });

  it("names the loadout's and the scene's top node and every mesh by loadout and part, each node once, whole and within 30 characters", async () => {
    const { loadout, scene } = await riggedExports();
    const parts = ["Body", "Charm", "Charm 2", "Charm 3", "Gloves", "Sticker", "Weapon"];
    const cases = [
      ["the loadout", loadout, "Night Ops", parts.map((part) => `Night Ops ${part}`)],
      ["the scene", scene[0], 'Night-Ops "Q"', ["CT-T rooftop cre", "Night Ops", "Night Ops 2"].flatMap((label) => parts.map((part) => `${label} ${part}`))],
    ];
    // FBX and DAE keep 30 characters of an object's name and read "/" and "\" as folders: every
    // node that is no bone has a name and keeps it whole there.
    const seen = (bytes) => {
      const document = glbDocument(Buffer.from(bytes, "base64"));
      const names = document.nodes.map((node) => node.name);
      const joints = new Set(document.skins.flatMap((skin) => skin.joints));
      return {
        root: document.scenes[0].nodes.map((node) => names[node]),
        repeated: names.filter((node, index) => names.indexOf(node) !== index),
        meshes: document.nodes.filter((node) => node.mesh !== undefined).map((node) => node.name).sort(),
        cut: names.filter((node, index) => !joints.has(index) && (!node || node.length > 30 || /[/\\]/.test(node))),
      };
    };
    assert.deepEqual(
      cases.map(([name, bytes]) => [name, seen(bytes)]),
      cases.map(([name, , root, meshes]) => [name, { root: [root], repeated: [], meshes: meshes.sort(), cut: [] }]),
    );
  });

  it("gives a material with UVs beyond 0 … 1 its whole range and a free channel for its other maps", async () => {
    const result = await page.evaluate(() => window.__exportTest.uvBeyond());
    assert.equal(result.swapped, true);
    assert.equal(result.mapName, "Wide_BaseColor");
    assert.equal(result.mapSize, 1024);
    // U ran from −0.5 to 2.5: the rectangle is x −1, width 4, so U lands in 0.125 … 0.875.
    assert.ok(Math.abs(result.uvMin - 0.125) < 1e-5 && Math.abs(result.uvMax - 0.875) < 1e-5, `${result.uvMin} … ${result.uvMax}`);
    assert.equal(result.emissiveChannel, 1);
    assert.ok(Math.min(...result.keptUvs) < 0 && Math.max(...result.keptUvs) > 2, "channel 1 keeps the unmapped UVs");
  });

  it("bakes frost into the colour atlas and its relief into a normal atlas", async () => {
    const result = await page.evaluate(() => window.__exportTest.frostNormal());
    assert.ok(result, "frost applies");
    assert.equal(result.frosted, 1);
    assert.equal(result.normalName, "Iced_Normal");
    assert.deepEqual(result.normalScale, [1, 1]);
    assert.equal(result.flagKept, false);
    assert.ok(result.tilted > result.pixels / 20, `relief tilts ${result.tilted} of ${result.pixels} texels`);
    // The bluish-white deposit lifts the dark grey surface.
    assert.ok(result.brightest > 0x40 + 40, `brightest blue ${result.brightest}`);
    assert.equal(result.restored, true);
  });

  it("gives back every WebGL context it makes, over three exports", async () => {
    const start = await page.evaluate(() => window.__exportTest.liveContexts());
    for (let round = 0; round < 3; round += 1) await page.evaluate(() => window.__exportTest.exportDemo());
    assert.equal(await page.evaluate(() => window.__exportTest.liveContexts()), start);
  });

  it("leaves the floor out of a transparent screenshot, at the drawing-buffer size", async () => {
    await page.waitForFunction(() => document.querySelector("#scene canvas") !== null);
    const transparent = await page.evaluate(() => window.__exportTest.transparentShot(true));
    assert.equal(transparent.width, transparent.bufferWidth);
    assert.equal(transparent.height, transparent.bufferHeight);
    assert.equal(transparent.corner[3], 0, `floor corner ${transparent.corner}`);
    assert.ok(transparent.opaque > 0 && transparent.opaque < transparent.total / 2, `the box alone is opaque: ${transparent.opaque}`);
    const opaque = await page.evaluate(() => window.__exportTest.transparentShot(false));
    assert.equal(opaque.corner[3], 255);
    assert.equal(opaque.opaque, opaque.total);
  });
});

// Runs last: it installs the fake desktop bridge into the shared browser.
describe("studio screenshot on the desktop main page", () => {
  it("saves once for a double click and names the saved file", async () => {
    await page.close();
    const distSite = await serveDist();
    try {
      const { page: studio, errors: studioErrors } = await openStudio(distSite, browser, {
        answers: { save_screenshot: { ok: "/home/user/W/shot.png", delayMs: 300 } },
      });
      await studio.locator('.studio-source-badge[data-state="ready"]').waitFor({ timeout: 120_000 });
      // The shot draws the view once more and reads it back. The knife shows before its finish is
      // applied, so in software GL the shot often also compiles the finish's shader programs and
      // uploads its textures: seconds on a loaded machine, for the click and for the save alike.
      await recordToasts(studio);
      await studio.getByRole("button", { name: "Save screenshot" }).dblclick({ timeout: 120_000 });
      await waitForToast(studio, "Screenshot saved · shot.png", 120_000);
      const saves = (await calls(studio)).filter((call) => call.name === "save_screenshot");
      assert.equal(saves.length, 1);
      const { png, suggestedName, english } = saves[0].args;
      const itemId = await studio.locator(".inspect-studio").getAttribute("data-item-id");
      assert.equal(suggestedName, `Velmora-${itemId}-0.png`);
      assert.equal(english, true);
      const bytes = Buffer.from(png);
      assert.equal(bytes.subarray(1, 4).toString(), "PNG");
      const size = await studio.evaluate(() => {
        const canvas = document.querySelector(".studio-stage canvas");
        return [canvas.width, canvas.height];
      });
      assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], size);
      assert.deepEqual(studioErrors, []);
    } finally {
      await distSite.stop();
    }
  });
});
