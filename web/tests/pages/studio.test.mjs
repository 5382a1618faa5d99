import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { Document } from "@gltf-transform/core";
import { PNG } from "pngjs";
import { plainMesh, writeGlb } from "../../scripts/demo-assets/models.mjs";
import { expectReadable } from "./colourChecks.mjs";
import { DIST, calls, installFakeBridge, openBrowser, serveDist, toastCoverFaults, watchToastCover } from "./harness.mjs";
import { openStudio as openStudioAt } from "./studioPage.mjs";

let site;
before(async () => {
  site = await serveDist();
});
after(async () => {
  await site?.stop();
});

const stored = (page, key) => page.evaluate((name) => localStorage.getItem(name), key);
const stage = (page) => page.locator(".studio-stage");
const openStudio = (browser, options) => openStudioAt(site, browser, options);
/** Blue-violet pixels left of the studio panel: the Black Pearl blade (the backdrop is grey). */
async function bladePixels(page) {
  const image = PNG.sync.read(await page.locator(".studio-stage canvas").first().screenshot());
  let count = 0;
  for (let y = 0; y < image.height; y += 1) {
    for (let x = 0; x < image.width * 0.6; x += 1) {
      const at = (y * image.width + x) * 4;
      if (image.data[at + 2] - image.data[at + 1] > 30) count += 1;
    }
  }
  return count;
}

/**
 * A glove quad a metre behind the eye point: a rig that shows nothing from its eye (the rig looks
 * along +Z), and a model that the third-person view frames well.
 */
async function behindTheEye() {
  const doc = new Document();
  const buffer = doc.createBuffer();
  const geometry = {
    positions: [-0.3, -0.3, -1, 0.3, -0.3, -1, 0.3, 0.3, -1, -0.3, 0.3, -1],
    normals: Array.from({ length: 4 }, () => [0, 0, 1]).flat(),
    uvs: [0, 0, 1, 0, 1, 1, 0, 1],
    indices: [0, 1, 2, 0, 2, 3],
  };
  const mesh = plainMesh(doc, buffer, "glove_driver", geometry, doc.createMaterial("glove_driver_"));
  doc.createScene("Scene").addChild(doc.createNode("glove_driver").setMesh(mesh));
  return [...(await writeGlb(doc))];
}

/** Answers whose every rig and model is `behindTheEye`. */
async function unseenRigs() {
  return {
    answers: {
      prepare_local_viewmodel: { ok: { key: "00112233445566ff-b1-0123456789abcdef", model: "model" } },
      prepare_local_model: { ok: { key: "00112233445566ff-7-0123456789abcdef", model: "model" } },
    },
    raw: { read_local_model: await behindTheEye() },
  };
}

async function openItem(page, id) {
  await page.locator(".side-bar-sections").getByRole("button", { name: "Catalogue" }).click();
  await page.getByRole("searchbox", { name: "Search items" }).fill(id);
  await page.locator(`.item-card[data-item-id="${id}"] .item-card-open`).click();
  await page.locator(`.inspect-studio[data-item-id="${id}"]`).waitFor();
}

const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

describe("inspect studio on the desktop main page", () => {
  it("shows the demo knife with its finish panel, then a catalogue weapon built from the local game files", async () => {
    const browser = await openBrowser();
    try {
      const knife = [...(await readFile(join(DIST, "assets", "stiletto.glb")))];
      const { page, errors } = await openStudio(browser, {
        answers: { prepare_local_model: { ok: { key: "00112233445566ff-507-0", model: "model.glb" } } },
        raw: { read_local_model: knife },
      });
      await page.locator(".studio-heading h1", { hasText: "Stiletto Knife / Doppler · Black Pearl" }).waitFor();
      assert.equal(await stage(page).getAttribute("data-view"), "demo");
      // Nothing stored: the panel opens on the weapon's wear and pattern, inside its accessory panel.
      const panel = page.getByRole("complementary", { name: "MODIFIER STUDIO" });
      await panel.getByRole("slider", { name: "Wear slider" }).waitFor();
      assert.deepEqual(await panel.locator(".studio-panel-tabs [role=tab]").allTextContents(), ["Finish and accessories", "Frost"]);
      assert.equal(await panel.locator(".studio-panel-tabs [aria-selected=true]").textContent(), "Finish and accessories");
      assert.equal(await panel.locator(".accessory-tabs [aria-selected=true]").textContent(), "Wear and pattern");
      assert.match(await page.textContent(".studio-heading-details"), /Float 0\.010000.*Seed 0/);
      // The demo knife comes from the program's own files: no game and no server needed.
      await page.locator('.studio-source-badge[data-state="ready"]', { hasText: "Local" }).waitFor({ timeout: 60_000 });
      assert.equal((await calls(page)).filter((call) => call.name.startsWith("prepare_")).length, 0);

      await page.locator(".side-bar-sections").getByRole("button", { name: "Catalogue" }).click();
      await page.getByRole("searchbox", { name: "Search items" }).fill("skin-vanilla-weapon_knife_karambit");
      await page.locator('.item-card[data-item-id="skin-vanilla-weapon_knife_karambit"] .item-card-open').click();
      await page.waitForSelector('.work-area[data-page="inspect"] .inspect-studio');
      assert.equal(await page.textContent(".studio-heading h1"), "Karambit");
      assert.equal(await stage(page).getAttribute("data-view"), "studio");
      await page.locator('.studio-source-badge[data-state="ready"]', { hasText: "Local" }).waitFor({ timeout: 60_000 });
      const modelCalls = (await calls(page)).filter((call) => call.name === "prepare_local_model" || call.name === "read_local_model");
      assert.deepEqual(modelCalls, [
        { name: "prepare_local_model", args: { request: { definitionIndex: 507, paintIndex: 0 } } },
        { name: "read_local_model", args: { key: "00112233445566ff-507-0", asset: "model.glb" } },
      ]);
      assert.ok(await page.locator(".studio-stage canvas").count() > 0);

      // Another theme in the settings, then back: the same model is on screen at once, with
      // nothing prepared, read or leased again.
      const modelUse = async () => (await calls(page)).filter((call) => /^(prepare_|read_local_model|lease_asset_cache)/.test(call.name));
      const used = await modelUse();
      await page.locator(".side-bar-sections").getByRole("button", { name: "Settings" }).click();
      await page.getByRole("radio", { name: "White" }).check();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "white");
      await page.evaluate(() => {
        window.__modelLoadingShown = false;
        new MutationObserver(() => {
          if (document.querySelector(".studio-model-loading")) window.__modelLoadingShown = true;
        }).observe(document.body, { childList: true, subtree: true });
      });
      await page.locator(".side-bar-sections").getByRole("button", { name: "Inspect", exact: true }).click();
      await page.waitForSelector('.work-area[data-page="inspect"] .inspect-studio .studio-stage canvas');
      await page.locator('.studio-source-badge[data-state="ready"]', { hasText: "Local" }).waitFor({ timeout: 60_000 });
      assert.equal(await page.textContent(".studio-heading h1"), "Karambit");
      assert.equal(await page.evaluate(() => window.__modelLoadingShown), false, "the model was never shown loading");
      assert.deepEqual(await modelUse(), used);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it("draws a frosted weapon opened a second time, its materials extended once", async () => {
    const browser = await openBrowser();
    try {
      const { page, errors } = await openStudio(browser);
      const ready = page.locator('.studio-source-badge[data-state="ready"]');
      await ready.waitFor({ timeout: 60_000 });
      const panel = page.getByRole("complementary", { name: "MODIFIER STUDIO" });
      await panel.getByRole("tab", { name: "Frost" }).click();
      await panel.getByRole("checkbox", { name: "Frost" }).check();
      let frosted = 0;
      for (let tries = 0; tries < 40 && frosted < 500; tries += 1) frosted = await bladePixels(page);
      assert.ok(frosted >= 500, `knife shows ${frosted} blade pixels`);

      // Frost is on from the start now, and the finish arrives after it.
      await page.locator(".side-bar-sections").getByRole("button", { name: "Catalogue" }).click();
      await page.getByRole("searchbox", { name: "Search items" }).fill("stiletto black pearl");
      await page.locator('.item-card[data-item-id="skin-8882abdbec39"] .item-card-open').click();
      await ready.waitFor({ timeout: 60_000 });
      let again = 0;
      for (let tries = 0; tries < 40 && again < frosted / 2; tries += 1) {
        await page.waitForTimeout(250);
        again = await bladePixels(page);
      }
      assert.ok(again >= frosted / 2, `knife shows ${again} blade pixels, ${frosted} before`);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it("resets the camera with R, ignores R typed in a field, and inspects in first person with F", async () => {
    const browser = await openBrowser();
    try {
      const { page } = await openStudio(browser, {
        seed: { "velmora.preferences": JSON.stringify({ angle: "top" }) },
        answers: { prepare_local_viewmodel: { error: "Для этого оружия не найдены локальные анимации осмотра" } },
      });
      assert.equal(await stage(page).getAttribute("data-first-person"), "false");
      await page.keyboard.press("f");
      await page.waitForFunction(() => document.querySelector(".studio-stage").dataset.view === "first-person");
      await page.getByRole("alert").getByText("Вид от первого лица не загрузился").or(page.getByText("First-person view failed to load")).waitFor();
      assert.equal(await stage(page).getAttribute("data-first-person"), "true");
      // The first-person camera only zooms and pans; the help line says so.
      assert.equal(await page.textContent(".studio-dock-help"), "Wheel, + and − · zoom · Middle button · pan");
      await page.getByRole("button", { name: "In hand" }).click();
      await page.waitForFunction(() => document.querySelector(".studio-stage").dataset.view === "demo");
      assert.equal(await page.textContent(".studio-dock-help"), "Mouse · rotate and zoom");

      await page.keyboard.press("r");
      await page.waitForFunction(() => document.querySelector(".studio-stage").dataset.resetRevision === "1");
      assert.equal(JSON.parse(await stored(page, "velmora.preferences")).angle, "initial");
      // The Russian layout's letter on the R key.
      await page.evaluate(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "к", code: "KeyR", bubbles: true })));
      await page.waitForFunction(() => document.querySelector(".studio-stage").dataset.resetRevision === "2");

      const seedField = page.locator(".studio-panel .number-field input[type=text]").last();
      await seedField.focus();
      await page.keyboard.press("r");
      await page.keyboard.press("Escape");
      assert.equal(await stage(page).getAttribute("data-reset-revision"), "2");

      await page.getByRole("button", { name: "Reset camera (R)" }).click();
      await page.waitForFunction(() => document.querySelector(".studio-stage").dataset.resetRevision === "3");
    } finally {
      await browser.close();
    }
  });

  it("opens gloves whose rig shows nothing from its eye in third person and says why beside the panel, clear of the dock", async () => {
    const browser = await openBrowser();
    try {
      const { page, errors } = await openStudio(browser, await unseenRigs());
      await watchToastCover(page, ".studio-dock button, .studio-panel");
      await openItem(page, "skin-1edd6280dc2e");
      await page.waitForFunction(() => document.querySelector(".studio-stage").dataset.firstPerson === "unavailable", null, { timeout: 60_000 });
      assert.equal(await stage(page).getAttribute("data-view"), "studio");
      await page.getByText("First-person view is unavailable for this item.").waitFor();
      // The toast, from its first showing through its fade and after, leaves the dock's buttons
      // and the panel free and lies above what it does cover.
      assert.deepEqual(await toastCoverFaults(page), [], "frames of the toast over the controls");
      const dock = page.getByRole("navigation", { name: "Scene dock" });
      assert.equal(await dock.getByRole("button", { name: "In hand" }).count(), 0);
      // The gloves were tried in hand once, with their own indexes, then shown as a model.
      await page.waitForFunction(() => window.__velmoraCalls.some((call) => call.name === "prepare_local_model"));
      const prepared = (await calls(page)).filter((call) => call.name.startsWith("prepare_local_")).map((call) => [call.name, call.args.request]);
      assert.deepEqual(prepared, [
        ["prepare_local_viewmodel", { definitionIndex: 522, paintIndex: 0, gloveDefinitionIndex: 5031, glovePaintIndex: 1398 }],
        ["prepare_local_model", { definitionIndex: 5031, paintIndex: 1398 }],
      ]);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it("says a held weapon has no first-person view beside the panel, readable in every theme, with the badge of its source", async () => {
    const browser = await openBrowser();
    try {
      const { page, errors } = await openStudio(browser, await unseenRigs());
      await openItem(page, "skin-d963aba82a2c");
      const panel = page.getByRole("complementary", { name: "MODIFIER STUDIO" });
      await panel.waitFor();
      await page.getByRole("navigation", { name: "Scene dock" }).getByRole("button", { name: "In hand" }).click();
      const message = page.locator(".studio-model-panel", { hasText: "First-person view unavailable" });
      await message.waitFor({ timeout: 60_000 });
      const beside = await panel.boundingBox();
      for (const line of await message.locator("strong, p").all()) {
        const box = await line.boundingBox();
        assert.ok(!overlap(box, beside), `"${await line.textContent()}" ${JSON.stringify(box)} lies clear of the panel ${JSON.stringify(beside)}`);
      }
      await expectReadable(page, [".studio-model-panel *"]);
      // The rig was had from the game files: the badge says where from, the view says the rest.
      await page.locator(".studio-source-badge", { hasText: "Local" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it("takes a weapon opened from the catalogue after gloves in hand on the first click, and keeps one chosen in the studio in hand", async () => {
    const browser = await openBrowser();
    try {
      const { page, errors } = await openStudio(browser, {
        answers: { prepare_local_viewmodel: { error: "Для этого оружия не найдены локальные анимации осмотра" } },
      });
      const inHand = page.getByRole("navigation", { name: "Scene dock" }).getByRole("button", { name: "In hand" });
      const held = async (expected) => {
        await page.waitForFunction((view) => document.querySelector(".studio-stage").dataset.view === view, expected ? "first-person" : "studio");
        assert.equal(await inHand.getAttribute("aria-pressed"), String(expected));
      };
      await openItem(page, "skin-1edd6280dc2e");
      await page.waitForFunction(() => document.querySelector(".studio-stage").dataset.view === "first-person");
      // From the catalogue page the rifle starts as on a first visit: shown, not yet held.
      await openItem(page, "skin-d963aba82a2c");
      await held(false);
      await inHand.click();
      await held(true);
      // Gloves again, then the rifle from the dock's catalogue: the arms go on holding.
      await openItem(page, "skin-1edd6280dc2e");
      await page.getByRole("button", { name: "Catalog", exact: true }).click();
      const picker = page.getByRole("dialog", { name: "Choose an item" });
      await picker.getByRole("searchbox", { name: "Search items" }).fill("ak-47 redline");
      await picker.getByRole("button", { name: /^Open AK-47 \| Redline/ }).first().click();
      await page.locator('.inspect-studio[data-item-id="skin-d963aba82a2c"]').waitFor();
      await held(true);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it("keeps the panel closed or open and its position across a reload", async () => {
    const browser = await openBrowser();
    try {
      const { page, errors } = await openStudio(browser);
      const panel = page.getByRole("complementary", { name: "MODIFIER STUDIO" });
      await panel.waitFor();
      assert.notEqual(Number(await stage(page).getAttribute("data-panel-offset")), 0);

      // Drag the panel by its header to the left edge; the picture moves the other way.
      const header = page.getByRole("button", { name: "Move inspection studio" }).or(page.locator(".studio-panel-header"));
      const box = await header.first().boundingBox();
      const area = await stage(page).boundingBox();
      await page.mouse.move(box.x + 20, box.y + 12);
      await page.mouse.down();
      await page.mouse.move(area.x - 200, box.y + 40, { steps: 4 });
      await page.mouse.up();
      const position = JSON.parse(await stored(page, "velmora.studio-position.v1"));
      assert.equal(position.x, 8);
      assert.ok(Number(await stage(page).getAttribute("data-panel-offset")) < 0);

      await panel.getByRole("button", { name: "Close studio" }).click();
      await panel.waitFor({ state: "detached" });
      assert.equal(await stored(page, "velmora.studio-panel.v1"), "null");
      assert.equal(await stage(page).getAttribute("data-panel-offset"), "0.0000");

      await page.reload();
      await page.locator(".side-bar-sections").getByRole("button", { name: "Inspect" }).click();
      await page.waitForSelector(".inspect-studio");
      assert.equal(await page.locator(".studio-panel").count(), 0);
      const studio = page.getByRole("button", { name: "Studio", exact: true });
      assert.equal(await studio.getAttribute("aria-pressed"), "false");
      await studio.click();
      await panel.waitFor();
      assert.equal(await stored(page, "velmora.studio-panel.v1"), '"finish"');
      const moved = await panel.boundingBox();
      assert.equal(Math.round(moved.x - (await stage(page).boundingBox()).x), 9); // 8 px plus the stage border

      await page.reload();
      await page.locator(".side-bar-sections").getByRole("button", { name: "Inspect" }).click();
      await panel.getByRole("slider", { name: "Wear slider" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it("opens an agent on its loadout, arms it from the weapon picker and edits the weapon's finish", async () => {
    const browser = await openBrowser();
    try {
      const { page, errors } = await openStudio(browser);
      await page.locator(".side-bar-sections").getByRole("button", { name: "Catalogue" }).click();
      await page.getByRole("searchbox", { name: "Search items" }).fill("bloody darryl");
      await page.getByRole("button", { name: /^Open Bloody Darryl The Strapped \| The Professionals/ }).click();
      await page.locator(".studio-heading h1", { hasText: "Bloody Darryl The Strapped / The Professionals" }).waitFor();
      assert.equal(await stage(page).getAttribute("data-view"), "studio");
      // An agent opened from another item plays its default clip and opens on its animations.
      const panel = page.getByRole("complementary", { name: "MODIFIER STUDIO" });
      assert.equal(await panel.getByRole("tab", { selected: true }).textContent(), "Animations");
      const animations = page.locator(".studio-dock").getByRole("button", { name: "Animations" });
      assert.equal(await animations.getAttribute("aria-pressed"), "true");
      await panel.getByRole("tab", { name: "Loadout" }).click();
      assert.equal(await panel.getByRole("tab", { selected: true }).textContent(), "Loadout");
      assert.equal(await animations.getAttribute("aria-pressed"), "false");
      assert.equal(await panel.locator(".studio-panel-header p").textContent(), "Loadout, accessories and animation");
      assert.equal(
        await panel.locator(".studio-loadout-row").allTextContents().then((rows) => rows.join(" | ")),
        "WeaponNo weapon | GlovesDefault | Choose shoulder pet | Animationst intro v2 knife",
      );

      await page.getByRole("button", { name: "Item", exact: true }).click();
      const picker = page.getByRole("dialog", { name: "Choose a weapon" });
      await picker.getByRole("button", { name: "No weapon" }).waitFor();
      await picker.getByRole("searchbox", { name: "Search items" }).fill("ak-47 redline");
      await picker.getByRole("button", { name: /^Open AK-47 \| Redline/ }).first().click();
      await picker.waitFor({ state: "detached" });
      await panel.locator(".studio-loadout-row", { hasText: "AK-47 · Redline" }).waitFor();
      assert.equal(JSON.parse(await stored(page, "velmora.workspace.v1")).weaponId, "skin-d963aba82a2c");

      await panel.getByRole("button", { name: "Weapon seed and float" }).click();
      await panel.getByRole("button", { name: "Back to loadout" }).waitFor();
      assert.equal(await panel.getByRole("tab", { selected: true }).textContent(), "Loadout");
      await panel.getByRole("button", { name: "Well-Worn" }).click();
      const finish = JSON.parse(await stored(page, "velmora.workspace.v1")).finishes["skin-d963aba82a2c"];
      assert.ok(finish.float >= 0.38 && finish.float < 0.45, `weapon wear ${finish.float}`);
      assert.equal(await stored(page, "velmora.studio-panel.v1"), '"agent-weapon-finish"');
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it("chooses another item from the dock's catalogue and closes the picker with Escape", async () => {
    const browser = await openBrowser();
    try {
      const { page } = await openStudio(browser);
      await page.getByRole("button", { name: "Catalog", exact: true }).click();
      const picker = page.getByRole("dialog", { name: "Choose an item" });
      await picker.waitFor();
      await page.keyboard.press("Escape");
      await picker.waitFor({ state: "detached" });

      await page.getByRole("button", { name: "Catalog", exact: true }).click();
      await picker.getByRole("searchbox", { name: "Search items" }).fill("ak-47 redline");
      await picker.getByRole("button", { name: /^Open AK-47 \| Redline/ }).first().click();
      await picker.waitFor({ state: "detached" });
      assert.equal(await page.textContent(".studio-heading h1"), "AK-47 / Redline");
      assert.equal(await page.getAttribute(".work-area", "data-page"), "inspect");
    } finally {
      await browser.close();
    }
  });
});

describe("inspect studio with the resource server as model source", () => {
  // The desktop page reads the served components index through the back end; M4A4 Howl's model
  // group has no first-person rig on this server.
  async function openOnServer(browser) {
    await installFakeBridge(browser.context, "main", {
      remote_client_only: { ok: false },
      prepare_server_model: { error: "Сервер недоступен" },
      prepare_server_prop: { error: "Сервер недоступен" },
      prepare_server_viewmodel: { error: "Сервер недоступен" },
    });
    await browser.context.addInitScript((origin) => {
      window.__velmoraAnswers.read_remote_asset = async ({ path }) => {
        const bytes = await (await fetch(`${origin}/velmora/catalog/${path}`)).arrayBuffer();
        if (path !== "v2/components.json") return { raw: bytes };
        const index = JSON.parse(new TextDecoder().decode(bytes));
        delete index.viewmodels["16-0"];
        return { raw: new TextEncoder().encode(JSON.stringify(index)) };
      };
    }, site.origin);
    const page = await browser.page();
    await page.goto(`${site.origin}/index.html`);
    await page.waitForSelector('.catalog-count:not(:has-text("Loading"))');
    return page;
  }

  async function openFromCatalogue(page, id) {
    await page.locator(".side-bar-sections").getByRole("button", { name: "Catalogue" }).click();
    await page.getByRole("searchbox", { name: "Search items" }).fill(id);
    await page.locator(`.item-card[data-item-id="${id}"] .item-card-open`).click();
    await page.waitForSelector('.work-area[data-page="inspect"] .inspect-studio');
  }

  it("offers first person only for weapons whose rig the server has, and prepares it on the server", async () => {
    const browser = await openBrowser();
    try {
      const page = await openOnServer(browser);
      const dock = page.getByRole("navigation", { name: "Scene dock" });

      await openFromCatalogue(page, "skin-9cc195733be6");
      assert.equal(await page.textContent(".studio-heading h1"), "M4A4 / Howl");
      assert.equal(await dock.getByRole("button", { name: "In hand" }).count(), 0);
      assert.equal(await dock.getByRole("button", { name: "Item", exact: true }).count(), 0);
      await page.keyboard.press("f");
      assert.equal(await stage(page).getAttribute("data-view"), "studio");

      await openFromCatalogue(page, "skin-d963aba82a2c");
      assert.equal(await page.textContent(".studio-heading h1"), "AK-47 / Redline");
      for (const name of ["In hand", "Gloves", "Item"]) await dock.getByRole("button", { name, exact: true }).waitFor();
      await page.keyboard.press("f");
      await page.waitForFunction(() => document.querySelector(".studio-stage").dataset.view === "first-person");
      await page.waitForFunction(() => window.__velmoraCalls.some((call) => call.name === "prepare_server_viewmodel"));
      const prepared = (await calls(page)).filter((call) => call.name === "prepare_server_viewmodel");
      assert.equal(prepared[0].args.baseUrl, "https://velmora.app/velmora/catalog");
      assert.deepEqual(prepared[0].args.request, { definitionIndex: 7, paintIndex: 282, gloveDefinitionIndex: null, glovePaintIndex: null });
      assert.equal((await calls(page)).filter((call) => call.name === "prepare_local_viewmodel").length, 0);
    } finally {
      await browser.close();
    }
  });

  it("opens a case's contents from the studio heading and comes back", async () => {
    const browser = await openBrowser();
    try {
      const page = await openOnServer(browser);
      await openFromCatalogue(page, "crate-4001");
      await page.locator(".studio-heading").getByRole("button", { name: "Contents" }).click();
      await page.waitForSelector('.work-area[data-page="preview"] .item-page-contents .item-card');
      assert.equal(await page.textContent(".item-page h1"), "CS:GO Weapon Case");
      await page.getByRole("button", { name: "Back" }).click();
      await page.waitForSelector('.work-area[data-page="inspect"] .inspect-studio');

      // An item that holds nothing has no such action.
      await openFromCatalogue(page, "skin-d963aba82a2c");
      assert.equal(await page.locator(".studio-heading").getByRole("button", { name: "Contents" }).count(), 0);
    } finally {
      await browser.close();
    }
  });
});
