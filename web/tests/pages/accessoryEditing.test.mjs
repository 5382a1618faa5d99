import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { DIST, calls, openBrowser, serveDist } from "./harness.mjs";
import { openStudio } from "./studioPage.mjs";

const REDLINE = "skin-d963aba82a2c";
let site;
let browser;
let opened;
before(async () => {
  site = await serveDist();
  browser = await openBrowser();
  // The machine is shared; a slow frame must not fail a step.
  browser.context.setDefaultTimeout(120_000);
  const knife = [...(await readFile(join(DIST, "assets", "stiletto.glb")))];
  opened = await openStudio(site, browser, {
    answers: {
      prepare_local_model: { ok: { key: "00112233445566ff-7-282", model: "model.glb" } },
      prepare_local_prop: { ok: { key: "00112233445566ff-a-0123456789abcdef", model: "model" } },
    },
    raw: { read_local_model: knife },
  });
});
after(async () => {
  await browser?.close();
  await site?.stop();
});

const workspace = async (page) => JSON.parse(await page.evaluate(() => localStorage.getItem("velmora.workspace.v1")));

/** Every case starts from a reloaded page with only its own stored values; answers stay. */
async function freshStudio(seed = {}) {
  const { page, errors } = opened;
  errors.length = 0;
  await page.evaluate((values) => {
    localStorage.clear();
    localStorage.setItem("velmora.welcome-revision", "studio-1");
    localStorage.setItem("velmora.asset-server.v1", "");
    localStorage.setItem("velmora.studio-panel.v1", '"accessories"');
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
  }, seed);
  await page.reload();
  await page.waitForSelector('.catalog-count:not(:has-text("Loading"))');
  await page.locator(".side-bar-sections").getByRole("button", { name: "Inspect" }).click();
  await page.waitForSelector(".inspect-studio");
  return { page, errors };
}

describe("accessory editing around the studio", () => {
  it("edits an agent's weapon in the loadout weapon editor and pauses scene receiving meanwhile", async () => {
    const { page, errors } = await freshStudio();
    await page.locator(".side-bar-sections").getByRole("button", { name: "Catalogue" }).click();
    await page.getByRole("searchbox", { name: "Search items" }).fill("ak-47 redline");
    await page.getByRole("button", { name: /^Open AK-47 \| Redline/ }).first().click();
    await page.locator(".side-bar-sections").getByRole("button", { name: "Catalogue" }).click();
    await page.getByRole("searchbox", { name: "Search items" }).fill("bloody darryl");
    await page.getByRole("button", { name: /^Open Bloody Darryl The Strapped/ }).click();
    await page.locator(".studio-heading h1", { hasText: "Bloody Darryl The Strapped" }).waitFor();
    const panel = page.getByRole("complementary", { name: "MODIFIER STUDIO" }).first();
    await panel.getByRole("tab", { name: "Accessories" }).click();
    await panel.locator(".accessory-target select").selectOption("weapon");
    await panel.getByRole("tab", { name: "Stickers" }).click();
    const listened = (await calls(page)).filter((call) => call.name === "plugin:event|listen" && call.args.event === "velmora://scene-transfer").length;
    assert.ok(listened >= 1, "the main window listens for scenes");

    // An empty slot of the weapon in hand opens the editor, which opens the chooser for that slot.
    await panel.locator(".accessory-slot").first().getByRole("button", { name: /SLOT 1/ }).click();
    const editor = page.getByRole("dialog", { name: "Editing weapon" });
    await editor.waitFor();
    assert.equal(await editor.locator(".studio-heading-eyebrow").textContent(), "Editing weapon");
    assert.equal(await editor.locator(".studio-heading h1").textContent(), "AK-47 / Redline");
    assert.deepEqual(await editor.locator(".studio-dock button").allTextContents(), ["Studio", "Reset view"]);
    assert.equal(await editor.locator(".accessory-target").count(), 0);
    const chooser = editor.getByRole("dialog", { name: "Choose a sticker for slot 1" });
    await chooser.getByRole("searchbox", { name: "Search items" }).fill("shooter");
    await chooser.getByRole("button", { name: /^Open Sticker \| Shooter/ }).first().click();
    await editor.getByText("Finish placement before saving.").waitFor();
    assert.equal(await editor.getByRole("button", { name: "Save and return" }).isDisabled(), true);
    // The outer screen takes no keys while the editor is open: Enter applies inside it.
    await page.keyboard.press("Enter");
    await editor.locator(".accessory-confirmation", { hasText: "Sticker applied" }).waitFor();
    await editor.getByText("Changes apply to your current loadout.").waitFor();
    assert.equal((await workspace(page)).crafts?.[REDLINE], undefined, "nothing is stored before saving");
    const paused = (await calls(page)).some((call) => call.name === "plugin:event|unlisten" && call.args.event === "velmora://scene-transfer");
    assert.ok(paused, "scene receiving stops while the editor is open");

    await editor.locator('.weapon-editor-save:not([disabled])').waitFor({ timeout: 60_000 });
    await editor.getByRole("button", { name: "Save and return" }).click();
    await editor.waitFor({ state: "detached" });
    await page.waitForFunction((id) => JSON.parse(localStorage.getItem("velmora.workspace.v1")).crafts?.[id]?.stickers?.[0]?.id === "sticker-1", REDLINE);
    assert.equal(await panel.locator(".accessory-slot-name").first().textContent(), "Sticker | Shooter");
    const relistened = (await calls(page)).filter((call) => call.name === "plugin:event|listen" && call.args.event === "velmora://scene-transfer").length;
    assert.equal(relistened, listened + 1, "scene receiving resumes");

    // A filled slot opens the editor on it; Escape with nothing else open cancels the editor.
    await panel.locator(".accessory-slot").first().getByRole("button", { name: /SLOT 1/ }).click();
    await editor.waitFor();
    await editor.getByRole("button", { name: "Replace sticker" }).waitFor();
    await editor.getByRole("button", { name: "Remove sticker", exact: true }).click();
    await page.keyboard.press("Escape");
    await editor.waitFor({ state: "detached" });
    assert.equal((await workspace(page)).crafts[REDLINE].stickers[0].id, "sticker-1");
    assert.deepEqual(errors, []);
  });

  it("frosts a plain item as a whole and paints it with the brush", async () => {
    const { page, errors } = await freshStudio({ "velmora.studio-panel.v1": '"frost"' });
    await page.locator(".side-bar-sections").getByRole("button", { name: "Catalogue" }).click();
    await page.getByRole("searchbox", { name: "Search items" }).fill("lil' curse");
    await page.getByRole("button", { name: /^Open Charm \| Lil' Curse/ }).first().click();
    await page.locator(".studio-heading h1", { hasText: "Lil' Curse" }).waitFor();
    const panel = page.getByRole("complementary", { name: "MODIFIER STUDIO" });
    const object = panel.getByRole("combobox", { name: "Frost object" });
    assert.deepEqual(await object.locator("option").allTextContents(), ["Item · Lil' Curse"]);
    await panel.getByRole("checkbox", { name: "Frost" }).check();
    assert.equal((await workspace(page)).crafts["keychain-38"].frost.enabled, true);

    await page.locator('.studio-source-badge:not([data-state="loading"])').waitFor();
    await panel.getByRole("button", { name: "Paint" }).click();
    const canvas = page.locator(".studio-stage canvas").first();
    assert.match(await canvas.getAttribute("class"), /frost-brush-cursor/);
    const box = await canvas.boundingBox();
    let painted = false;
    for (let step = 0; step < 40 && !painted; step += 1) {
      await page.mouse.move(box.x + box.width * (0.15 + step * 0.015), box.y + box.height * 0.5);
      await page.mouse.down();
      await page.mouse.up();
      painted = (await panel.getByText("1 / 24 strokes").count()) === 1;
    }
    assert.ok(painted, "no spot of the item took a stroke");
    const stroke = (await workspace(page)).crafts["keychain-38"].frost.strokes[0];
    assert.equal(stroke.radius, 0.035);
    assert.equal(stroke.erase, false);
    assert.deepEqual(errors, []);
  });
});
