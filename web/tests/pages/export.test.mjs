import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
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

  it("exports a gloved loadout and a scene of it that pass the validator, the scene's objects named by loadout and part", async () => {
    const { loadout, scene } = await page.evaluate((rig) => window.__exportTest.exportRiggedLoadout(rig), [...(await riggedLoadoutGlb())]);
    const files = [["loadout.glb", loadout], ...scene.map((part, index) => [`scene part ${index}.glb`, part])];
    for (const [name, bytes] of files) await writeFile(join(folder, name), Buffer.from(bytes, "base64"));
    // The validator exits 1 on errors; its report tells which file and why.
    const report = await run(process.execPath, [VALIDATOR, ...files.map(([name]) => join(folder, name))]).then(({ stdout }) => stdout, (failure) => failure.stdout);
    for (const [name] of files) assert.match(report, new RegExp(`${name}: 0 errors,`), report);

    const document = glbDocument(Buffer.from(scene[0], "base64"));
    const names = document.nodes.map((node) => node.name);
    assert.deepEqual(names.filter((name, index) => names.indexOf(name) !== index), [], "every name once");
    assert.deepEqual(document.nodes.filter((node) => node.mesh !== undefined).map((node) => node.name).sort(), [
      "CT-T rooftop cre Body", "CT-T rooftop cre Gloves", "CT-T rooftop cre Weapon",
      "Night Ops 2 Body", "Night Ops 2 Gloves", "Night Ops 2 Weapon",
      "Night Ops Body", "Night Ops Gloves", "Night Ops Weapon",
    ]);
    // FBX and DAE keep 30 characters of an object's name: every node that is no bone fits whole.
    const joints = new Set(document.skins.flatMap((skin) => skin.joints));
    const cut = names.filter((name, index) => !joints.has(index) && name.length > 30);
    assert.deepEqual(cut, []);
    assert.deepEqual(errors, []);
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
