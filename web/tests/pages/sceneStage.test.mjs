import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { PNG } from "pngjs";
import { PerspectiveCamera, Vector3 } from "three";
import { agentFigureGlb } from "../../scripts/demo-assets/agentFigure.mjs";
import { agentFigureBridge, calls, openBrowser, serveDist } from "./harness.mjs";
import { openStudio } from "./studioPage.mjs";

const nightOps = {
  id: "11111111-1111-4111-8111-111111111111",
  name: "Night Ops",
  agentId: "agent-4613",
  agentName: "Bloody Darryl The Strapped",
  weapon: null,
  gloves: null,
  animation: { source: "preset", clip: "idle", label: "Idle", loop: true },
};

// Gloves whose finish the page cannot prepare (the bridge reads the model's own bytes as its material).
const violetNight = {
  ...nightOps,
  id: "22222222-2222-4222-8222-222222222222",
  name: "Violet Night",
  gloves: { itemId: "skin-2bb1a7d4deb7", name: "★ Sport Gloves | Violet Beadwork", finish: { seed: 3, float: 0.2 } },
};

const RIFLE_IDLE = "clip-284dc3154a942c3d";

let site;
let browser;
let page;
let errors;
let editor;
before(async () => {
  site = await serveDist();
  browser = await openBrowser();
  const bridge = await agentFigureBridge();
  ({ page, errors } = await openStudio(site, browser, { ...bridge, section: "Scene", seed: { "velmora.agent-loadouts.v1": JSON.stringify([nightOps, violetNight]) } }));
  editor = page.getByRole("region", { name: "Scene", exact: true });
});
after(async () => {
  await browser?.close();
  await site?.stop();
});

const preparations = async () => (await calls(page)).filter((call) => call.name === "prepare_local_agent").length;
const field = (name) => editor.getByRole("spinbutton", { name, exact: true });
const timeShown = () => editor.locator(".scene-time").textContent();
/** Where a world point shows on the scene canvas, seen from the editor's home camera. */
async function onCanvas(point) {
  const box = await editor.locator(".scene-canvas").boundingBox();
  const camera = new PerspectiveCamera(42, box.width / box.height, 0.01, 150);
  camera.position.set(4, 2.5, 5);
  camera.lookAt(0, 0.95, 0);
  camera.updateMatrixWorld();
  const ndc = new Vector3(...point).project(camera);
  return { x: box.x + ((ndc.x + 1) / 2) * box.width, y: box.y + ((1 - ndc.y) / 2) * box.height };
}
const prepared = () => page.waitForFunction(() => !document.querySelector(".scene-timeline-header button[title='Play']")?.disabled, null, { timeout: 60_000 });
const selectedActor = () => editor.locator(".scene-actor-list button[aria-pressed='true']").evaluate((button) => [...button.closest("ul").children].indexOf(button.closest("li")));
async function setField(name, value) {
  await field(name).fill(value);
  await field(name).press("Tab");
}
const stageCanvas = () => editor.locator(".scene-canvas");
const stageShot = async () => PNG.sync.read(await stageCanvas().screenshot());
/** The stage once two shots in a row are alike: the camera has stopped moving. */
async function stillStage() {
  let last = await stageShot();
  for (let tries = 0; tries < 400; tries += 1) {
    const next = await stageShot();
    if (next.data.equals(last.data)) return next;
    last = next;
  }
  throw new Error("the stage never stood still");
}
/** Clicks Reset camera, waits for a frame drawn from that placement, then for the stage to stand still. */
async function resetCamera() {
  const placed = Number(await stageCanvas().getAttribute("data-camera-placement"));
  await editor.getByRole("button", { name: "Reset camera" }).click();
  await page.waitForFunction((before) => Number(document.querySelector(".scene-canvas").dataset.cameraPlacement) > before, placed);
  return stillStage();
}
/** The share of pixels whose colour differs between two shots of the stage. */
function differing(a, b) {
  let count = 0;
  for (let at = 0; at < a.data.length; at += 4) {
    if (Math.max(...[0, 1, 2].map((channel) => Math.abs(a.data[at + channel] - b.data[at + channel]))) > 8) count += 1;
  }
  return count / (a.width * a.height);
}
/** Moves the mouse `travel` px to the right with `button` held, in ten steps. */
async function drag(from, button, travel) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down({ button });
  for (let step = 1; step <= 10; step += 1) await page.mouse.move(from.x + (step * travel) / 10, from.y);
  await page.mouse.up({ button });
}

describe("prepared actors in the scene editor", () => {
  it("plays only once the actor is prepared and keeps its model through a move", async () => {
    // Agent preparations wait until the test lets them through.
    await page.evaluate(() => {
      const answer = window.__velmoraAnswers.prepare_local_agent;
      let open;
      const gate = new Promise((resolve) => (open = resolve));
      window.openAgentGate = open;
      window.__velmoraAnswers.prepare_local_agent = async () => (await gate, answer);
    });
    await editor.getByRole("button", { name: "Add a loadout" }).click();
    await page.getByRole("dialog", { name: "Add from Favorites" }).getByRole("button", { name: "Night Ops" }).click();
    await editor.locator(".scene-preparation", { hasText: "Loadout 1/1" }).waitFor();
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press(" ");
    const play = editor.getByRole("button", { name: "Play", exact: true });
    assert.equal(await play.isDisabled(), true);
    assert.equal(await timeShown(), "0.00 / 12.00 s");

    await page.evaluate(() => window.openAgentGate());
    await page.waitForFunction(() => !document.querySelector(".scene-timeline-header button[title='Play']")?.disabled, null, { timeout: 60_000 });
    assert.equal(await preparations(), 1);
    // A move keeps the model; the duplicate is the only actor prepared next.
    await setField("X", "2");
    await editor.getByRole("button", { name: "Duplicate" }).click();
    await page.waitForFunction(() => window.__velmoraCalls.filter((call) => call.name === "prepare_local_agent").length === 2, null, { timeout: 60_000 });
    await page.waitForFunction(() => !document.querySelector(".scene-timeline-header button[title='Play']")?.disabled, null, { timeout: 60_000 });
    assert.equal(await preparations(), 2);
    await editor.getByRole("button", { name: "Remove" }).click();
    assert.deepEqual(errors, []);
  });

  it("wraps the playhead at the scene length", async () => {
    await setField("Length, s", "0.5");
    await setField("Scene length, s", "1");
    assert.equal(await field("Scene length, s").inputValue(), "1");
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press(" ");
    await editor.getByRole("button", { name: "Pause", exact: true }).waitFor();
    const seen = [];
    for (let sample = 0; sample < 40; sample += 1) {
      seen.push(Number((await timeShown()).split(" / ")[0]));
      await page.waitForTimeout(75);
    }
    await page.keyboard.press(" ");
    await editor.getByRole("button", { name: "Play", exact: true }).waitFor();
    assert.ok(seen.every((time) => time >= 0 && time <= 1), String(seen));
    assert.ok(seen.some((time, index) => index > 0 && time < seen[index - 1]), `no wrap in ${seen}`);
    assert.deepEqual(errors, []);
  });

  it("selects an actor by clicking it and moves a scaled one with its feet kept on the floor", async () => {
    await editor.getByRole("button", { name: "Duplicate" }).click();
    await prepared();
    assert.equal(await selectedActor(), 1);
    // The first actor stands at X 2; its body is about 1 m up.
    const body = await onCanvas([2, 1, 0]);
    await page.mouse.click(body.x, body.y);
    await page.waitForFunction(() => document.querySelector('.scene-transform input[aria-label="X"]').value === "2");
    assert.equal(await selectedActor(), 0);

    const tools = editor.getByRole("group", { name: "Tools" });
    await tools.getByRole("button", { name: "S", exact: true }).click();
    for (const axis of ["X", "Y", "Z"]) await setField(axis, "2");
    await tools.getByRole("button", { name: "W", exact: true }).click();
    await setField("Y", "0.5");
    await tools.getByRole("checkbox", { name: "Magnetic" }).check();
    // Drag the gizmo's centre, which sits under the feet, to the right.
    const feet = await onCanvas([2, 0.5, 0]);
    await page.mouse.move(feet.x, feet.y);
    await page.mouse.down();
    for (let step = 1; step <= 10; step += 1) await page.mouse.move(feet.x + step * 6, feet.y);
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector('.scene-transform input[aria-label="X"]').value !== "2");
    assert.equal(await field("Y").inputValue(), "0");
    assert.ok(Number(await field("X").inputValue()) > 2);
    // The whole drag is one step back.
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => document.querySelector('.scene-transform input[aria-label="Y"]').value === "0.5");
    assert.equal(await field("X").inputValue(), "2");
    assert.deepEqual(errors, []);
  });

  // The controls carry a drag's turn and pan on after the release; Reset camera must end that motion.
  const gestures = [
    ["a turn", (from) => drag(from, "left", 300)],
    ["a pan", (from) => drag(from, "right", 300)],
    ["a turn and a wheel step", async (from) => {
      await drag(from, "left", 300);
      await page.mouse.wheel(0, 400);
    }],
  ];
  for (const [name, gesture] of gestures) {
    it(`keeps the home view of Reset camera clicked right after ${name} on the stage`, async () => {
      await prepared();
      assert.equal(await editor.locator(".scene-actor-list li").count(), 2);
      const home = await resetCamera();
      // Sky above the actors, clear of the gizmo.
      const box = await stageCanvas().boundingBox();
      await gesture({ x: box.x + box.width * 0.1, y: box.y + box.height * 0.08 });
      const reset = await resetCamera();
      const share = differing(home, reset);
      assert.ok(share < 0.005, `${(share * 100).toFixed(1)}% of the stage differs from the home view`);
      assert.deepEqual(errors, []);
    });
  }

  it("adds a clip from the agent's animation library and replaces it with a preset", async () => {
    await page.evaluate(({ rifleIdle }) => {
      // The first read fails; Retry reads again.
      let reads = 0;
      const library = {
        ok: {
          clips: [
            { id: rifleIdle, path: "animation/anims/ui_anims/main_menu/t/t_main_menu_rifle02_idle.vnmclip_c", label: "t main menu rifle02 idle", group: "ui", category: "main_menu", weaponDefinitionIndexes: [7] },
            { id: "clip-00000000000000c4", path: "animation/anims/world/c4/plant_c4.vnmclip_c", label: "plant c4", group: "world", category: "equipment" },
          ],
          unsupported: [],
        },
      };
      window.__velmoraAnswers.local_agent_animation_library = () => (reads++ === 0 ? { error: "The animation library is unavailable." } : library);
      window.__velmoraAnswers.prepare_local_agent_clip = { ok: { key: "00112233445566ff-d1-00000000000000aa", asset: "model", clipName: "idle" } };
    }, { rifleIdle: RIFLE_IDLE });
    const track = editor.getByRole("region", { name: "Animations" });
    const clipList = () => track.locator(".scene-clip-list button").allTextContents();
    assert.deepEqual(await clipList(), ["01 Idle 0.0–0.5"]);
    await track.getByRole("button", { name: "+ Animation" }).click();
    const dialog = page.getByRole("dialog", { name: "Agent animation" });
    const count = dialog.getByRole("status");
    await dialog.getByRole("alert").filter({ hasText: "The animation library is unavailable." }).waitFor();
    await dialog.getByRole("button", { name: "Retry" }).click();
    await dialog.getByRole("group", { name: "Clip type" }).getByRole("button", { name: "Poses" }).click();
    // The agent's own idle and the library's rifle idle, which the empty-handed agent does not fit.
    await count.filter({ hasText: "Clips: 2" }).waitFor();
    assert.deepEqual(await dialog.locator(".animation-row-name").allTextContents(), ["Idle", "t main menu rifle02 idle"]);
    await dialog.getByRole("checkbox", { name: "Match loadout" }).check();
    await count.filter({ hasText: "Clips: 1" }).waitFor();
    await dialog.getByRole("checkbox", { name: "Match loadout" }).uncheck();
    // Its gear is named from the catalogue; Enter plays the first result.
    const search = dialog.getByRole("searchbox", { name: "Search animations" });
    await search.fill("no such clip");
    await dialog.getByText("No clips found. Try another search or filter.").waitFor();
    await search.fill("ak 47 rifle02");
    await count.filter({ hasText: "Clips: 1" }).waitFor();
    await search.press("Enter");
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(await clipList(), ["01 Idle 0.0–0.5", "02 t main menu rifle02 idle 0.5–4.5"]);
    await page.waitForFunction(() => document.querySelector('input[aria-label="Scene length, s"]').value === "4.5");
    await prepared();
    const made = await calls(page);
    assert.deepEqual(made.filter((call) => call.name === "local_agent_animation_library").map((call) => call.args), Array(2).fill({ request: { propId: "agent-4613" } }));
    assert.equal(made.find((call) => call.name === "prepare_local_agent_clip")?.args.request.clipId, RIFLE_IDLE);

    // Replace opens on the clip's row; Escape in the search clears the query and keeps the dialog.
    await track.getByRole("button", { name: "Replace" }).click();
    assert.equal(await search.inputValue(), "ak 47 rifle02");
    assert.equal(await dialog.locator(".animation-row", { hasText: "rifle02" }).locator(".animation-row-play").getAttribute("aria-pressed"), "true");
    await search.press("Escape");
    assert.equal(await search.inputValue(), "");
    await dialog.locator(".animation-row-name", { hasText: /^Idle$/ }).click();
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(await clipList(), ["01 Idle 0.0–0.5", "02 Idle 0.5–4.5"]);
    assert.deepEqual(errors, []);
  });

  it("paints frost on the selected actor's own loadout copy with the brush, which stops playback and rests the gizmo", async () => {
    await prepared();
    const tools = editor.getByRole("group", { name: "Tools" });
    await tools.getByRole("button", { name: "S", exact: true }).click();
    for (const axis of ["X", "Y", "Z"]) await setField(axis, "1");
    await tools.getByRole("button", { name: "W", exact: true }).click();
    await setField("Y", "0");
    const before = await preparations();
    const strokes = editor.locator(".frost-strokes");
    const brushOn = () => editor.locator(".scene-canvas.frost-brush-cursor").count();
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press(" ");
    await editor.getByRole("button", { name: "Pause", exact: true }).waitFor();

    await editor.getByRole("button", { name: "Frost", exact: true }).click();
    // Brush only: the stroke is the only frost, so it shows where it lands (a freeze mask hides it where closed).
    await editor.getByRole("combobox", { name: "Frost spread" }).selectOption("paint");
    await editor.getByRole("button", { name: "Paint", exact: true }).click();
    await editor.getByRole("button", { name: "Play", exact: true }).waitFor();
    assert.equal(await brushOn(), 1);
    await editor.getByRole("slider", { name: "Brush size" }).fill("0.16");
    const body = await onCanvas([2, 1, 0]);
    const around = { x: body.x - 20, y: body.y - 20, width: 40, height: 40 };
    await page.mouse.move(5, 5);
    await page.waitForTimeout(200);
    const bare = PNG.sync.read(await page.screenshot({ clip: around }));
    await page.mouse.click(body.x, body.y);
    await strokes.filter({ hasText: "1 / 24 strokes" }).waitFor();
    await page.mouse.move(5, 5);
    // The stage draws every frame; a loaded machine may take a while to show the new one. Frost
    // whitens the surface towards its blue tint; the brush's orange ring would take blue away.
    let changed = 0;
    for (let tries = 0; tries < 40 && changed <= 100; tries += 1) {
      await page.waitForTimeout(250);
      const frosted = PNG.sync.read(await page.screenshot({ clip: around }));
      changed = 0;
      for (let at = 0; at < bare.data.length; at += 4) if (frosted.data[at + 2] - bare.data[at + 2] > 8) changed += 1;
    }
    assert.ok(changed > 100, `frost changed ${changed} pixels`);
    // A stroke is one ordinary edit.
    await page.keyboard.press("Control+z");
    await strokes.filter({ hasText: "0 / 24 strokes" }).waitFor();
    await page.mouse.click(body.x, body.y);
    await strokes.filter({ hasText: "1 / 24 strokes" }).waitFor();

    // The gizmo rests: a drag from the feet moves nothing, and no click selects another actor.
    const feet = await onCanvas([2, 0, 0]);
    await page.mouse.move(feet.x, feet.y);
    await page.mouse.down();
    for (let step = 1; step <= 10; step += 1) await page.mouse.move(feet.x + step * 6, feet.y);
    await page.mouse.up();
    assert.equal(await field("X").inputValue(), "2");
    assert.equal(await selectedActor(), 0);
    assert.equal(await preparations(), before);

    await editor.getByRole("button", { name: "Save", exact: true }).click();
    const stored = await page.evaluate(() => ({ scenes: localStorage.getItem("velmora.scenes.v1"), loadouts: localStorage.getItem("velmora.agent-loadouts.v1") }));
    const frost = JSON.parse(stored.scenes)[0].actors[0].loadout.agentCosmetics.frost;
    assert.equal(frost.enabled, true);
    assert.ok(frost.strokes.length >= 1 && frost.strokes.every((stroke) => stroke.surface === "agent_body" && stroke.u >= 0 && stroke.u <= 1 && stroke.v >= 0 && stroke.v <= 1), JSON.stringify(frost.strokes));
    assert.deepEqual(JSON.parse(stored.loadouts), [nightOps, violetNight]);

    // Escape drops the brush, and so does closing the section.
    await page.keyboard.press("Escape");
    assert.equal(await brushOn(), 0);
    await editor.getByRole("button", { name: "Erase", exact: true }).click();
    assert.equal(await brushOn(), 1);
    await editor.getByRole("button", { name: "Frost", exact: true }).click();
    assert.equal(await brushOn(), 0);
    assert.deepEqual(errors, []);
  });

  it("saves the name the field shows while the animation plays", async () => {
    await prepared();
    const play = editor.getByRole("button", { name: "Play", exact: true });
    if (await play.isVisible()) await play.click();
    await editor.getByRole("button", { name: "Pause", exact: true }).waitFor();
    const title = editor.getByRole("textbox", { name: "Scene name" });
    const savedNames = async () => JSON.parse(await page.evaluate(() => localStorage.getItem("velmora.scenes.v1"))).map((scene) => scene.name);
    await title.fill("");
    await page.keyboard.type("Rooftop rehearsal");
    await editor.getByRole("button", { name: "Save", exact: true }).click();
    assert.deepEqual(await savedNames(), ["Rooftop rehearsal"]);

    // The last letters are in the field but their input events have not run yet: Save takes the field's text.
    await title.fill("GUI test sce");
    await title.evaluate((field) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, "GUI test scene");
    });
    await editor.getByRole("button", { name: "Save", exact: true }).click();
    assert.deepEqual(await savedNames(), ["GUI test scene"]);
    assert.equal(await title.inputValue(), "GUI test scene");
    assert.deepEqual(errors, []);
  });

  it("shows a loadout whose glove finish cannot be prepared on the base material and keeps the scene playable", async () => {
    const gloved = [...(await agentFigureGlb({ gloves: true }))];
    await page.evaluate((bytes) => {
      window.__velmoraAnswers.read_local_model = { raw: new Uint8Array(bytes) };
      window.__velmoraAnswers.prepare_local_agent = {
        ok: { key: "00112233445566ff-c4-00000000000000b2", model: "model", animations: { idle: "idle" }, glovePaint: { vmat: "paint", images: {}, style: null } },
      };
    }, gloved);
    await editor.getByRole("button", { name: "Add", exact: true }).click();
    await page.getByRole("dialog", { name: "Add from Favorites" }).getByRole("button", { name: "Violet Night" }).click();
    await prepared();
    await editor.locator(".scene-prepare-notice", { hasText: "Could not prepare the finish for “★ Sport Gloves | Violet Beadwork”." }).waitFor();
    assert.equal(await editor.locator(".scene-prepare-error").count(), 0);
    assert.equal(await editor.getByRole("button", { name: "Export", exact: true }).isDisabled(), false);
    assert.deepEqual(errors, []);
  });
});
