import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { NodeIO } from "@gltf-transform/core";
import { chickenShoulderGlb } from "../../scripts/demo-assets/shoulderPet.mjs";
import { PNG } from "pngjs";
import { agentFigureGlb } from "../../scripts/demo-assets/agentFigure.mjs";
import { agentFigureBridge, calls, launchChromium, recordScreen, serveDist } from "./harness.mjs";
import { openStudio } from "./studioPage.mjs";

let site;
let chromium;
before(async () => {
  site = await serveDist();
  chromium = await launchChromium();
});
after(async () => {
  await chromium?.close();
  await site?.stop();
});

/** A GLB with the node "pelvis" and two animations on it, "idle" and "clip". */
function figureGlb() {
  const floats = new Float32Array([0, 1, 0, 0, 0, 0.01, 0, 0]);
  const json = {
    asset: { version: "2.0" },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ name: "pelvis" }],
    buffers: [{ byteLength: floats.byteLength }],
    bufferViews: [{ buffer: 0, byteOffset: 0, byteLength: 8 }, { buffer: 0, byteOffset: 8, byteLength: 24 }],
    accessors: [
      { bufferView: 0, componentType: 5126, count: 2, type: "SCALAR", min: [0], max: [1] },
      { bufferView: 1, componentType: 5126, count: 2, type: "VEC3" },
    ],
    animations: ["idle", "clip"].map((name) => ({ name, samplers: [{ input: 0, output: 1 }], channels: [{ sampler: 0, target: { node: 0, path: "translation" } }] })),
  };
  let text = JSON.stringify(json);
  while (text.length % 4) text += " ";
  const jsonBytes = Buffer.from(text);
  const bin = Buffer.from(floats.buffer);
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x46546c67, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + jsonBytes.length + 8 + bin.length, 8);
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(body.length, 0);
    head.writeUInt32LE(type, 4);
    return Buffer.concat([head, body]);
  };
  return [...Buffer.concat([header, chunk(0x4e4f534a, jsonBytes), chunk(0x004e4942, bin)])];
}

const AGENT_KEY = "00112233445566ff-c4-0123456789abcdef";
const IDLE_CLIP = "clip-284dc3154a942c3d";
const PET_KEY = "00112233445566ff-a-00000000000000b3";
const CHARM_KEY = "00112233445566ff-a-00000000000000b4";

/** The carried chicken skeleton with its shoulder idle and a small body to put accessories on. */
async function petGlb() {
  const io = new NodeIO();
  const doc = await io.readBinary(await chickenShoulderGlb());
  const buffer = doc.getRoot().listBuffers()[0];
  const accessor = (type, array) => doc.createAccessor().setType(type).setArray(array).setBuffer(buffer);
  // A tetrahedron around the body node.
  const positions = new Float32Array([0.05, 0, 0.05, -0.05, 0, 0.05, 0, 0, -0.06, 0, 0.08, 0]);
  const primitive = doc.createPrimitive().setAttribute("POSITION", accessor("VEC3", positions)).setIndices(accessor("SCALAR", new Uint16Array([0, 1, 3, 1, 2, 3, 2, 0, 3, 0, 2, 1])));
  primitive.setMaterial(doc.createMaterial("chicken_white"));
  doc.getRoot().listNodes().find((node) => node.getName() === "body").setMesh(doc.createMesh("body").addPrimitive(primitive));
  return [...(await io.writeBinary(doc))];
}

/**
 * How each recorded frame of a return to the studio shows the work area: blank or not, the studio
 * or not (its dock as it settles), and how much of its floor and agent. Floor and agent are the
 * stage's texels, outside the boxes laid over it, that the settled last frame shows above the
 * backdrop (the figure pale, the floor's grid a little lighter than the backdrop); a frame shows
 * the ones that are as in the last frame.
 */
function returnFrames(pngs, { viewport, area, stage, dock, over }) {
  const images = pngs.map((bytes) => PNG.sync.read(bytes));
  const last = images.at(-1);
  const scale = last.width / viewport;
  const lum = (image, x, y) => {
    const at = (y * image.width + x) * 4;
    return 0.2126 * image.data[at] + 0.7152 * image.data[at + 1] + 0.0722 * image.data[at + 2];
  };
  const texels = (box, keep = () => true) => {
    const list = [];
    for (let y = Math.ceil(box.y * scale); y < Math.floor((box.y + box.height) * scale); y += 2) {
      for (let x = Math.ceil(box.x * scale); x < Math.floor((box.x + box.width) * scale); x += 2) if (keep(x, y)) list.push([x, y]);
    }
    return list;
  };
  const inside = (x, y, box) => x >= box.x * scale && x < (box.x + box.width) * scale && y >= box.y * scale && y < (box.y + box.height) * scale;
  const open = texels(stage, (x, y) => !over.some((box) => inside(x, y, box)));
  const backdrop = open.map(([x, y]) => lum(last, x, y)).sort((a, b) => a - b)[Math.floor(open.length * 0.2)];
  const agent = open.filter(([x, y]) => lum(last, x, y) > 150);
  const floor = open.filter(([x, y]) => y > (stage.y + stage.height / 2) * scale && lum(last, x, y) > backdrop + 12 && lum(last, x, y) <= 150);
  const shown = (image, list) => (list.length === 0 ? 0 : list.filter(([x, y]) => Math.abs(lum(image, x, y) - lum(last, x, y)) <= 24).length / list.length);
  const dockTexels = texels(dock);
  const wholeArea = texels(area);
  // A blank work area has no edge: nothing drawn on the page's background.
  const edges = (image) => wholeArea.filter(([x, y]) => x + 2 < image.width && Math.abs(lum(image, x, y) - lum(image, x + 2, y)) > 24).length / wholeArea.length;
  const round = (share) => Math.round(share * 100) / 100;
  return {
    texels: { agent: agent.length, floor: floor.length },
    frames: images.map((image, index) => ({
      index,
      blank: edges(image) < 0.002,
      studio: shown(image, dockTexels) > 0.9,
      agent: round(shown(image, agent)),
      floor: round(shown(image, floor)),
    })),
  };
}

describe("agent animations in the studio", () => {
  it("lists the library for the agent, plays the rifle's idle clip and keeps the agent across first person", async () => {
    const browser = await chromium.open();
    try {
      const { page, errors } = await openStudio(site, browser, {
        answers: {
          prepare_local_model: { ok: { key: "00112233445566ff-7-282", model: "model" } },
          prepare_local_agent: { ok: { key: AGENT_KEY, model: "model", animations: { idle: "idle" } } },
          local_agent_animation_library: {
            ok: {
              clips: [
                { id: IDLE_CLIP, path: "animation/anims/ui_anims/main_menu/t/t_main_menu_rifle02_idle.vnmclip_c", label: "t main menu rifle02 idle", group: "ui", category: "main_menu", weaponDefinitionIndexes: [7] },
                { id: "clip-00000000000000c4", path: "animation/anims/world/c4/plant_c4.vnmclip_c", label: "plant c4", group: "world", category: "equipment" },
              ],
              unsupported: [],
            },
          },
          prepare_local_agent_clip: { ok: { key: "00112233445566ff-d1-00000000000000aa", asset: "model", clipName: "clip" } },
          prepare_local_viewmodel: { error: "Для этого оружия не найдены локальные анимации осмотра" },
        },
        raw: { read_local_model: figureGlb() },
      });
      const open = async (query, name) => {
        await page.locator(".side-bar-sections").getByRole("button", { name: "Catalogue" }).click();
        await page.getByRole("searchbox", { name: "Search items" }).fill(query);
        await page.locator(".item-card", { hasText: name }).first().locator(".item-card-open").click();
        await page.waitForSelector('.work-area[data-page="inspect"] .inspect-studio');
      };
      await open("AK-47 Redline", "Redline");
      await open("Bloody Darryl The Strapped", "Bloody Darryl");
      await page.locator(".timeline-bar", { hasText: "t main menu rifle02 idle" }).waitFor({ timeout: 60_000 });
      // The menu idle is a pose by its file name.
      await page.getByRole("group", { name: "Clip type" }).getByRole("button", { name: "Poses" }).click();
      await page.locator(".animation-row", { hasText: "t main menu rifle02 idle" }).waitFor({ timeout: 60_000 });
      assert.equal(await page.locator(".animation-row", { hasText: "t main menu rifle02 idle" }).locator(".animation-row-play").getAttribute("aria-pressed"), "true");
      await page.waitForFunction(() => window.__velmoraCalls.some((call) => call.name === "prepare_local_agent_clip"), null, { timeout: 60_000 });
      const made = await calls(page);
      assert.deepEqual(made.filter((call) => call.name === "local_agent_animation_library").map((call) => call.args), [{ request: { propId: "agent-4613" } }]);
      assert.deepEqual(made.filter((call) => call.name === "prepare_local_agent").map((call) => call.args), [
        { request: { propId: "agent-4613", weaponDefinitionIndex: 7, weaponPaintIndex: 282 } },
      ]);
      const clip = made.find((call) => call.name === "prepare_local_agent_clip").args.request;
      assert.deepEqual([clip.key, clip.clipId], [AGENT_KEY, IDLE_CLIP]);
      // The C4 clip needs another loadout; matching the loadout hides it.
      await page.getByRole("group", { name: "Clip type" }).getByRole("button", { name: "Animations" }).click();
      await page.locator(".animation-row", { hasText: "plant c4" }).waitFor();
      await page.getByRole("checkbox", { name: "Match loadout" }).check();
      await page.locator(".animation-row", { hasText: "plant c4" }).waitFor({ state: "detached" });

      await page.getByRole("button", { name: "First person" }).click();
      await page.waitForFunction(() => document.querySelector(".studio-stage").dataset.view === "first-person");
      await page.getByRole("button", { name: "Third person" }).click();
      await page.waitForFunction(() => document.querySelector(".studio-stage").dataset.view === "studio");
      assert.equal((await calls(page)).filter((call) => call.name === "prepare_local_agent").length, 1);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it("keeps the clicked clip under the pointer when the weapon it picks brings a reload preset above it", async () => {
    const browser = await chromium.open();
    try {
      // Enough rifle clips that the list scrolls; a rifle in hand offers the reload preset, empty hands do not.
      const clips = Array.from({ length: 30 }, (_, index) => ({
        id: `clip-${String(index).padStart(16, "0")}`, path: `animation/anims/world/rifle/rifle_walk_${index}.vnmclip_c`, label: `rifle walk ${index}`, group: "world", category: "locomotion", weaponDefinitionIndexes: [7],
      }));
      const { page, errors } = await openStudio(site, browser, {
        answers: {
          local_agent_animation_library: { ok: { clips, unsupported: [] } },
          prepare_local_agent_clip: { ok: { key: "00112233445566ff-d1-00000000000000aa", asset: "model", clipName: "clip" } },
          prepare_local_viewmodel: { error: "Для этого оружия не найдены локальные анимации осмотра" },
        },
        raw: { read_local_model: figureGlb() },
        section: "Catalogue",
      });
      await page.evaluate((key) => {
        window.__velmoraAnswers.prepare_local_agent = (args) => ({
          ok: { key: `${key}${args.request.weaponDefinitionIndex ?? 0}`, model: "model", animations: args.request.weaponDefinitionIndex === 7 ? { idle: "idle", reload: "clip" } : { idle: "idle" } },
        });
      }, AGENT_KEY.slice(0, -1));
      await page.getByRole("searchbox", { name: "Search items" }).fill("Bloody Darryl The Strapped");
      await page.locator(".item-card", { hasText: "Bloody Darryl" }).first().locator(".item-card-open").click();
      await page.waitForSelector('.work-area[data-page="inspect"] .inspect-studio');
      await page.locator(".animation-row", { hasText: "rifle walk 3" }).waitFor({ timeout: 60_000 });
      const reload = page.locator(".animation-row", { hasText: "Preset action" }).filter({ hasText: "Reload" });
      assert.equal(await reload.count(), 0);
      const row = page.locator(".animation-row", { hasText: "rifle walk 3" }).locator(".animation-row-play");
      const before = (await row.boundingBox()).y;
      await row.click();
      await reload.waitFor({ timeout: 60_000 });
      assert.equal(await row.getAttribute("aria-pressed"), "true");
      assert.ok(Math.abs((await row.boundingBox()).y - before) < 1, `the clicked row stays in place (${before} → ${(await row.boundingBox()).y})`);

      // The panel with its long clip list and the clip's bar share the stage without covering each
      // other, at the default window size and above.
      const covered = [];
      for (const viewport of [{ width: 1280, height: 800 }, { width: 1600, height: 900 }, { width: 1920, height: 1080 }]) {
        await page.setViewportSize(viewport);
        const boxes = await page.evaluate(async () => {
          // The panel settles a frame after the stage's resize is observed.
          for (let frame = 0; frame < 3; frame += 1) await new Promise((done) => requestAnimationFrame(done));
          const box = (selector) => {
            const { left, top, right, bottom } = document.querySelector(selector).getBoundingClientRect();
            return { left, top, right, bottom };
          };
          return { bar: box(".timeline-bar"), panel: box(".studio-panel"), stage: box(".studio-stage") };
        });
        const { bar, panel, stage } = boxes;
        const apart = bar.bottom <= panel.top || panel.bottom <= bar.top || bar.right <= panel.left || panel.right <= bar.left;
        if (!apart || panel.bottom > stage.bottom) covered.push({ viewport, ...boxes });
      }
      assert.deepEqual(covered, []);
      await page.setViewportSize({ width: 1280, height: 800 });
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it("seats the stored shoulder pet with its own charm on the agent, and refuses it on an agent without a shoulder", async () => {
    const browser = await chromium.open();
    try {
      const figure = await agentFigureBridge();
      const { page, errors } = await openStudio(site, browser, {
        answers: figure.answers,
        seed: {
          "velmora.workspace.v1": JSON.stringify({
            studioId: "agent-4613", gloveId: null, finishes: {}, crafts: { "pet-3": { charms: [{ id: "keychain-1" }] } }, shoulderPets: { "agent-4613": "pet-3" }, petAnimations: {},
          }),
        },
        section: "Favorites",
      });
      // The agent is the generated figure, the pet the chicken skeleton with its shoulder idle; the
      // charm's model is the figure again.
      await page.evaluate(
        ([agentBytes, petBytes, keys]) => {
          const files = { [keys.pet]: new Uint8Array(petBytes) };
          window.__velmoraAnswers.prepare_local_prop = (args) => ({ ok: { key: args.propId.startsWith("pet-") ? keys.pet : keys.charm, model: "model" } });
          window.__velmoraAnswers.read_local_model = (args) => ({ raw: files[args.key] ?? new Uint8Array(agentBytes) });
        },
        [figure.raw.read_local_model, await petGlb(), { pet: PET_KEY, charm: CHARM_KEY }],
      );
      await page.locator(".side-bar-sections").getByRole("button", { name: "Inspect", exact: true }).click();
      await page.waitForSelector('.studio-stage[data-shoulder-pet="ready"]', { timeout: 60_000 });
      // Only the pet carries accessories: the stage is ready once its charm hangs on it.
      await page.waitForSelector('.studio-stage[data-accessories="ready"]', { timeout: 60_000 });
      assert.equal(await page.locator(".studio-warning").count(), 0);
      const props = (await calls(page)).filter((call) => call.name === "prepare_local_prop").map((call) => call.args.propId);
      assert.deepEqual([...new Set(props)].sort(), ["keychain-1", "pet-3"]);
      // Saving the loadout lists the pet with the rest of it.
      await page.locator(".studio-heading").getByRole("button", { name: "Save loadout" }).click();
      const summary = page.getByRole("dialog", { name: "Save loadout" }).locator(".save-loadout-summary");
      assert.deepEqual(await summary.locator("dt").allTextContents(), ["Weapon", "Gloves", "Animation", "Pet"]);
      assert.equal(await summary.locator("dd").last().textContent(), "pet-3");
      await page.getByRole("dialog", { name: "Save loadout" }).getByRole("button", { name: "Close" }).click();

      // Without the upper spine the same agent has no shoulder to seat the pet on.
      await browser.context.addInitScript((bytes) => (window.__velmoraAnswers.read_local_model = { raw: new Uint8Array(bytes) }), figureGlb());
      await page.reload();
      await page.waitForSelector('.catalog-count:not(:has-text("Loading"))');
      if ((await page.locator(".inspect-studio").count()) === 0) await page.locator(".side-bar-sections").getByRole("button", { name: "Inspect", exact: true }).click();
      await page.waitForSelector('.studio-stage[data-shoulder-pet="error"]', { timeout: 60_000 });
      await page.locator(".studio-warning", { hasText: "Could not attach the selected pet." }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });
  it("comes back to the kept agent as it was: its clip where it stopped, its floor and figure from the first frame", async () => {
    const browser = await chromium.open();
    try {
      // A figure with a body, so that the frames of the return can show it.
      const { page, errors } = await openStudio(site, browser, {
        answers: {
          prepare_local_agent: { ok: { key: AGENT_KEY, model: "model", animations: { idle: "idle" } } },
          local_agent_animation_library: {
            ok: { clips: [{ id: IDLE_CLIP, path: "animation/anims/ui_anims/main_menu/t/t_main_menu_rifle02_idle.vnmclip_c", label: "t main menu rifle02 idle", group: "ui", category: "main_menu", weaponDefinitionIndexes: [7] }], unsupported: [] },
          },
          prepare_local_agent_clip: { ok: { key: "00112233445566ff-d1-00000000000000aa", asset: "model", clipName: "idle" } },
          prepare_local_viewmodel: { error: "Для этого оружия не найдены локальные анимации осмотра" },
        },
        raw: { read_local_model: [...(await agentFigureGlb())] },
      });
      // The rifle in hand picks the rifle's idle clip for the agent.
      for (const [query, name] of [["AK-47 Redline", "Redline"], ["Bloody Darryl The Strapped", "Bloody Darryl"]]) {
        await page.locator(".side-bar-sections").getByRole("button", { name: "Catalogue" }).click();
        await page.getByRole("searchbox", { name: "Search items" }).fill(query);
        await page.locator(".item-card", { hasText: name }).first().locator(".item-card-open").click();
      }
      const bar = page.locator(".timeline-bar", { hasText: "t main menu rifle02 idle" });
      // The clip is loaded once the bar knows its length (a second).
      await page.waitForFunction(() => document.querySelector(".timeline-bar input[type=range]")?.max === "1", null, { timeout: 60_000 });
      // Stopped part-way: the same place must be on the bar and on the figure after the return.
      const position = bar.getByRole("slider", { name: "Animation position" });
      await bar.getByRole("button", { name: "Pause" }).click();
      await bar.getByRole("button", { name: "Resume" }).waitFor();
      const stopped = Number(await position.inputValue());
      assert.ok(stopped > 0, `paused at ${stopped}`);
      const model = () => page.evaluate(() => window.__velmoraCalls.filter((call) => /^(prepare_|read_local_model|lease_asset_cache)/.test(call.name)).length);
      const used = await model();

      await page.locator(".side-bar-sections").getByRole("button", { name: "Settings" }).click();
      await page.locator(".settings-card").first().waitFor();
      await page.waitForFunction(() => [...document.querySelectorAll(".work-page")].every((shown) => getComputedStyle(shown).opacity === "1"));
      // Every frame of the return as the screen shows it, from the settings page as it stands.
      const screen = await recordScreen(page);
      while (screen.count() === 0) await page.waitForTimeout(50);
      const left = screen.count();
      // Every frame of the return: the badge and the timeline as the user sees them.
      await page.evaluate(() => {
        window.__returnFrames = [];
        const sample = () => {
          const badge = document.querySelector(".studio-source-badge");
          const slider = document.querySelector(".timeline-bar input[type=range]");
          if (badge) window.__returnFrames.push({ badge: badge.dataset.state, loading: !!document.querySelector(".studio-model-loading"), time: slider ? Number(slider.value) : null });
          requestAnimationFrame(sample);
        };
        requestAnimationFrame(sample);
      });
      await page.locator(".side-bar-sections").getByRole("button", { name: "Inspect", exact: true }).click();
      await page.locator('.studio-source-badge[data-state="ready"]').waitFor({ timeout: 60_000 });
      await bar.getByRole("button", { name: "Resume" }).waitFor({ timeout: 60_000 });
      assert.equal(Number(await position.inputValue()), stopped);
      const frames = await page.evaluate(() => window.__returnFrames);
      assert.deepEqual(frames.filter((frame) => frame.badge !== "ready" || frame.loading || (frame.time !== null && frame.time !== stopped)), [], "a frame of the return was not the kept agent");
      // Settled: the screen stays still for half a second.
      for (let seen = -1; seen !== screen.count(); ) {
        seen = screen.count();
        await page.waitForTimeout(500);
      }
      const boxes = await page.evaluate(() => {
        const box = (element) => {
          const { x, y, width, height } = element.getBoundingClientRect();
          return { x, y, width, height };
        };
        const over = [".studio-panel", ".timeline-bar", ".studio-camera-hint", ".studio-model-panel"].flatMap((selector) => [...document.querySelectorAll(selector)].map(box));
        const shown = (selector) => box(document.querySelector(selector));
        return { viewport: innerWidth, area: shown(".work-area"), stage: shown(".studio-stage"), dock: shown(".studio-dock"), over };
      });
      const recorded = await screen.stop();
      const seen = returnFrames(recorded.slice(left - 1), boxes);
      const faults = seen.frames.filter((frame) => frame.blank || (frame.studio && (frame.agent < 0.8 || frame.floor < 0.8)));
      assert.deepEqual(faults, [], `frames of the return (of ${seen.frames.length}) with a blank work area or a stage without its floor and figure`);
      assert.ok(seen.texels.agent > 500 && seen.texels.floor > 500, `the settled stage shows the figure and the floor: ${JSON.stringify(seen.texels)}`);
      assert.equal(await model(), used, "the kept agent and its clip are neither prepared nor read again");
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });
});
