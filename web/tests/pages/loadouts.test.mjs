import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { calls, installFakeBridge, openBrowser, serveDist, toastCoverFaults, watchErrors, watchToastCover } from "./harness.mjs";
import { openStudio } from "./studioPage.mjs";

let site;
before(async () => {
  site = await serveDist();
});
after(async () => {
  await site?.stop();
});

const AGENT = "agent-4613";
const nightOps = {
  id: "11111111-1111-4111-8111-111111111111",
  name: "Night Ops",
  agentId: AGENT,
  agentName: "Bloody Darryl The Strapped",
  weapon: null,
  gloves: null,
  animation: { source: "preset", clip: "idle", label: "Idle", loop: true },
};
const scene = (id, name, actors = []) => ({ version: 2, id, name, duration: 12, actors });

async function seeded(browser, entries) {
  await browser.context.addInitScript((stored) => {
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, JSON.stringify(value));
  }, entries);
  const page = await browser.page();
  const errors = watchErrors(page);
  await page.goto(site.origin);
  await page.waitForSelector('.catalog-count:not(:has-text("Loading"))');
  return { page, errors };
}

const section = (page, name) => page.getByRole("group", { name: "Sections" }).getByRole("button", { name, exact: true }).click();
const stored = (page, key) => page.evaluate((name) => JSON.parse(localStorage.getItem(name)), key);

describe("favourites", () => {
  it("lists a seeded loadout, duplicates it after itself and counts each section", async () => {
    const browser = await openBrowser();
    try {
      const { page, errors } = await seeded(browser, {
        "velmora.agent-loadouts.v1": [{ ...nightOps, shoulderPet: "pet-2" }, { broken: true }],
        "velmora.scenes.v1": [scene("s-1", "Street")],
        "velmora.favorites": ["skin-a7e098fc5154", "no-such-item"],
      });
      await section(page, "Favorites");
      const sections = page.getByRole("group", { name: "Favorites sections" });
      await sections.getByRole("button", { name: "Items 1" }).waitFor({ timeout: 5000 }).catch(() => {});
      assert.equal(await sections.getByRole("button").allTextContents().then((texts) => texts.join("|")), "Items 1|Loadouts 1|Scenes 1");
      await sections.getByRole("button", { name: /Loadouts/ }).click();
      await page.getByRole("button", { name: "Open loadout “Night Ops”" }).waitFor();
      // The card names everything the loadout keeps, the shoulder pet too.
      assert.deepEqual(await page.getByRole("button", { name: "Open loadout “Night Ops”" }).locator(".loadout-card-text > span").allTextContents(), [
        "Bloody Darryl The Strapped", "No weapon", "Default gloves", "Idle", "Chick",
      ]);
      await page.getByRole("button", { name: "Duplicate loadout “Night Ops”" }).click();
      await page.getByRole("button", { name: "Open loadout “Night Ops (2)”" }).waitFor();
      await page.getByRole("status").getByText("Loadout copied to Favorites.").waitFor();
      assert.deepEqual((await stored(page, "velmora.agent-loadouts.v1")).map((entry) => entry.name), ["Night Ops", "Night Ops (2)"]);

      await page.getByRole("button", { name: "Remove loadout “Night Ops (2)”" }).click();
      await page.getByRole("status").getByText("Loadout removed from favorites.").waitFor();
      assert.equal(await sections.getByRole("button", { name: /Loadouts/ }).textContent(), "Loadouts 1");

      // A delete the storage refuses keeps the dialog open with its alert; a later one closes it.
      await sections.getByRole("button", { name: /Scenes/ }).click();
      await page.evaluate(() => {
        const original = Storage.prototype.setItem;
        Storage.prototype.setItem = function (key, value) {
          if (key === "velmora.scenes.v1" && window.refuseScenes) throw new DOMException("full", "QuotaExceededError");
          return original.call(this, key, value);
        };
        window.refuseScenes = true;
      });
      await page.getByRole("button", { name: "Delete Street" }).click();
      const dialog = page.getByRole("dialog", { name: "Delete scene?" });
      await dialog.getByRole("button", { name: "Delete", exact: true }).click();
      await dialog.getByRole("alert").getByText("Could not delete the scene.").waitFor();
      await page.evaluate(() => (window.refuseScenes = false));
      await dialog.getByRole("button", { name: "Delete", exact: true }).click();
      await dialog.waitFor({ state: "detached" });
      await page.getByText("Your saved scenes will appear here.").waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });
});

describe("scene editor", () => {
  it("adds loadouts up to six, undoes in order and keeps the scene no shorter than its clips", async () => {
    const browser = await openBrowser();
    try {
      const { page, errors } = await seeded(browser, { "velmora.agent-loadouts.v1": [nightOps] });
      await section(page, "Scene");
      const editor = page.getByRole("region", { name: "Scene", exact: true });
      await editor.getByText("Build your scene").waitFor();
      await editor.getByRole("button", { name: "Add a loadout" }).click();
      await page.getByRole("dialog", { name: "Add from Favorites" }).getByRole("button", { name: "Night Ops" }).click();
      await editor.locator(".scene-count", { hasText: "1/6" }).waitFor();
      await page.keyboard.press("Control+z");
      await editor.getByText("Build your scene").waitFor();

      for (let count = 1; count <= 6; count += 1) {
        await editor.getByRole("button", { name: "Add", exact: true }).click();
        await page.getByRole("dialog", { name: "Add from Favorites" }).getByRole("button", { name: "Night Ops" }).click();
        await editor.locator(".scene-count", { hasText: `${count}/6` }).waitFor();
      }
      assert.equal(await editor.getByRole("button", { name: "Add", exact: true }).isDisabled(), true);
      assert.equal(await editor.getByRole("button", { name: "Duplicate" }).isDisabled(), true);

      // Typing a length below the latest clip end settles on that end when the field is left.
      const length = editor.getByRole("spinbutton", { name: "Scene length, s" });
      await length.fill("5");
      await length.press("Tab");
      assert.equal(await length.inputValue(), "12");

      // A position typed and left is one undo step.
      const x = editor.getByRole("spinbutton", { name: "X", exact: true });
      await x.fill("2");
      await x.press("Tab");
      await page.locator("body").click({ position: { x: 5, y: 5 } });
      await page.keyboard.press("Control+z");
      await page.waitForFunction(() => document.querySelector('.scene-transform input[aria-label="X"]').value === "5.75");
      assert.equal(await editor.getByRole("button", { name: "Play", exact: true }).isDisabled(), true);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it("drags a clip, undoes the whole drag in one step and says the scene is saved clear of its controls", async () => {
    const browser = await openBrowser();
    try {
      const { page } = await seeded(browser, { "velmora.agent-loadouts.v1": [nightOps] });
      await section(page, "Scene");
      const editor = page.getByRole("region", { name: "Scene", exact: true });
      await editor.getByRole("button", { name: "Add a loadout" }).click();
      await page.getByRole("dialog", { name: "Add from Favorites" }).getByRole("button", { name: "Night Ops" }).click();
      const length = editor.getByRole("spinbutton", { name: "Scene length, s" });
      await length.fill("24");
      await length.press("Tab");
      const block = editor.locator(".scene-clip").first();
      const box = await block.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      for (let step = 1; step <= 20; step += 1) await page.mouse.move(box.x + box.width / 2 + step * 10, box.y + box.height / 2);
      await page.mouse.up();
      const start = editor.getByRole("spinbutton", { name: "Start, s" });
      assert.ok(Number(await start.inputValue()) > 0);
      await page.locator("body").click({ position: { x: 5, y: 5 } });
      await page.keyboard.press("Control+z");
      await page.waitForFunction(() => document.querySelector('.scene-clip-fields input[aria-label="Start, s"]').value === "0");
      await page.keyboard.press("Control+z");
      await page.waitForFunction(() => document.querySelector('input[aria-label="Scene length, s"]').value === "12");

      // The timeline grows by 24 px per arrow key and a double click returns it to its default.
      const separator = editor.getByRole("separator", { name: "Timeline height" });
      const before = (await editor.locator(".scene-timeline").boundingBox()).height;
      await separator.focus();
      await page.keyboard.press("ArrowUp");
      assert.equal(Math.round((await editor.locator(".scene-timeline").boundingBox()).height), Math.round(before + 24));
      await separator.dblclick();

      // The toast says so clear of the timeline's and the stage's controls.
      await watchToastCover(page, '.scene-timeline :is(button, input, [role="button"]), .scene-stage-area button');
      await editor.getByRole("button", { name: "Save", exact: true }).click();
      await page.getByRole("status").getByText("Scene saved to Favorites.").waitFor();
      assert.deepEqual(await toastCoverFaults(page), [], "frames of the toast over the scene's controls");
      await section(page, "Favorites");
      await page.getByRole("group", { name: "Favorites sections" }).getByRole("button", { name: /Scenes/ }).click();
      await page.getByRole("button", { name: "Delete Untitled scene" }).waitFor();
    } finally {
      await browser.close();
    }
  });
});

describe("save loadout", () => {
  it("offers replacement for a taken name, saves a copy under the next free name and refuses a blank one", async () => {
    const browser = await openBrowser();
    try {
      // An unarmed agent plays the knife intro by default; the saved loadout matches it.
      const first = { ...nightOps, animation: { source: "library", clip: "clip-1d4b90235f3da3b3", label: "t intro v2 knife", loop: true } };
      const second = { ...nightOps, id: "22222222-2222-4222-8222-222222222222", name: "Night Ops (2)", agentId: "agent-4619" };
      const { page } = await openStudio(site, browser, {
        seed: {
          "velmora.workspace.v1": JSON.stringify({ studioId: AGENT, gloveId: null, finishes: {}, crafts: {}, shoulderPets: {}, petAnimations: {} }),
          "velmora.agent-loadouts.v1": JSON.stringify([first, second]),
        },
      });
      await page.locator(".studio-heading").getByRole("button", { name: "Save loadout" }).click();
      const dialog = page.getByRole("dialog", { name: "Save loadout" });
      const name = dialog.getByRole("textbox", { name: "Loadout name" });
      assert.equal(await name.inputValue(), "Bloody Darryl The Strapped");
      await name.fill("x".repeat(90));
      assert.equal((await name.inputValue()).length, 80);
      await name.fill("   ");
      await dialog.getByRole("button", { name: "Save to favorites" }).click();
      assert.equal((await stored(page, "velmora.agent-loadouts.v1")).length, 2);

      await name.fill("night  OPS");
      await dialog.getByRole("button", { name: "Save to favorites" }).click();
      await dialog.getByText("Replace the saved loadout?").waitFor();
      await name.fill("Night Ops");
      await dialog.getByText("Replace the saved loadout?").waitFor({ state: "detached" });
      await dialog.getByRole("button", { name: "Save to favorites" }).click();
      await dialog.getByRole("button", { name: "Save a copy" }).click();
      await page.getByRole("status").getByText("Loadout saved to favorites.").waitFor();
      assert.deepEqual((await stored(page, "velmora.agent-loadouts.v1")).map((entry) => entry.name), ["Night Ops (3)", "Night Ops", "Night Ops (2)"]);

      // The same content under another name offers that loadout; replacing keeps its name and id.
      await page.locator(".studio-heading").getByRole("button", { name: "Save loadout" }).click();
      await dialog.getByRole("button", { name: "Save to favorites" }).click();
      await dialog.getByRole("combobox", { name: "Loadout to replace" }).selectOption({ label: "Night Ops" });
      await dialog.getByRole("button", { name: "Replace loadout" }).click();
      await page.getByRole("status").getByText("Loadout “Night Ops” updated.").waitFor();
      const list = await stored(page, "velmora.agent-loadouts.v1");
      assert.deepEqual(list.map((entry) => [entry.id === nightOps.id, entry.name]), [[false, "Night Ops (3)"], [true, "Night Ops"], [false, "Night Ops (2)"]]);
    } finally {
      await browser.close();
    }
  });
});

describe("settings", () => {
  it("stores the interface scale and zooms the desktop web view", async () => {
    const browser = await openBrowser();
    try {
      await installFakeBridge(browser.context, "main", { remote_client_only: false });
      const page = await browser.page();
      await page.goto(site.origin);
      await section(page, "Settings");
      await page.getByRole("combobox", { name: "Interface scale" }).click();
      await page.getByRole("option", { name: "125%" }).click();
      await page.waitForFunction(() => JSON.parse(localStorage.getItem("velmora.preferences") ?? "{}").interfaceScale === 125);
      await page.waitForFunction(() => window.__velmoraCalls.some((call) => call.name === "plugin:webview|set_webview_zoom" && call.args.value === 1.25));
      await page.getByRole("radio", { name: "Night" }).check();
      await page.getByRole("button", { name: "Reset settings" }).click();
      await page.getByRole("status").getByText("Settings reset.").waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
      assert.ok((await calls(page)).length > 0);
    } finally {
      await browser.close();
    }
  });
});
