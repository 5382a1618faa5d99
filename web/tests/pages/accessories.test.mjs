import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { DIST, calls, openBrowser, serveDist } from "./harness.mjs";
import { openStudio } from "./studioPage.mjs";

let site;
before(async () => {
  site = await serveDist();
});
after(async () => {
  await site?.stop();
});

const workspace = async (page) => JSON.parse(await page.evaluate(() => localStorage.getItem("velmora.workspace.v1")));
const REDLINE = "skin-d963aba82a2c";

/** The AK-47 | Redline in the studio, its model answered by the demo knife's bytes. */
async function openRedline(browser, seed) {
  const knife = [...(await readFile(join(DIST, "assets", "stiletto.glb")))];
  const opened = await openStudio(site, browser, {
    answers: {
      prepare_local_model: { ok: { key: "00112233445566ff-7-282", model: "model.glb" } },
      prepare_local_prop: { ok: { key: "00112233445566ff-a-0123456789abcdef", model: "model" } },
    },
    raw: { read_local_model: knife },
    seed,
  });
  const { page } = opened;
  // The first page steps wait longer: a loaded machine may hold the page for a while.
  await page.locator(".side-bar-sections").getByRole("button", { name: "Catalogue" }).click({ timeout: 120_000 });
  await page.getByRole("searchbox", { name: "Search items" }).fill("ak-47 redline");
  await page.getByRole("button", { name: /^Open AK-47 \| Redline/ }).first().click();
  await page.locator(".studio-heading h1", { hasText: "AK-47 / Redline" }).waitFor();
  return opened;
}

/** Whether a check box sits on the line of its words, before them. */
async function besideItsWords(box, words) {
  const [a, b] = [await box.boundingBox(), await words.boundingBox()];
  return a.x + a.width <= b.x && Math.abs(a.y + a.height / 2 - (b.y + b.height / 2)) < b.height / 2;
}

describe("accessories in the inspect studio", () => {
  it("reads a mixed stored record, places a sticker with Enter and attaches a charm", async () => {
    const browser = await openBrowser();
    try {
      const stored = { stickers: [{ id: "keychain-5" }, { id: "sticker-28", rotation: 400 }], charm: { id: "keychain-1" }, statTrak: 1234567 };
      const { page, errors } = await openRedline(browser, {
        "velmora.workspace.v1": JSON.stringify({ page: "inspect", gloveId: null, crafts: { [REDLINE]: stored } }),
      });
      const panel = page.getByRole("complementary", { name: "MODIFIER STUDIO" });
      await panel.getByRole("tab", { name: "Finish and accessories" }).click();
      await panel.getByRole("tab", { name: "Stickers" }).click();
      const first = panel.locator(".accessory-slot").first();
      assert.equal(await first.locator(".accessory-slot-label").textContent(), "SLOT 1");
      assert.equal(await first.locator(".accessory-slot-name").textContent(), "Empty");
      // With accessories the weapon leaves the demo view for the model road.
      assert.equal(await page.getAttribute(".studio-stage", "data-view"), "studio");

      await first.getByRole("button", { name: /SLOT 1/ }).click();
      const chooser = page.getByRole("dialog", { name: "Choose a sticker for slot 1" });
      await chooser.getByRole("searchbox", { name: "Search items" }).fill("shooter");
      await chooser.getByRole("button", { name: /^Open Sticker \| Shooter/ }).first().click();
      await chooser.waitFor({ state: "detached" });
      await page.getByText("Drag to move · R to rotate · Enter to apply").waitFor();
      assert.equal(await page.locator(".accessory-placement-kind").textContent(), "Sticker · Slot 1");
      // While placing, the panel's controls wait; R switches the tool instead of resetting the camera.
      assert.equal(await panel.getByRole("tab", { name: "Charms" }).isDisabled(), true);
      await page.keyboard.press("r");
      await page.getByText("Drag to rotate · M to move · Enter to apply").waitFor();
      assert.equal(await page.getAttribute(".studio-stage", "data-reset-revision"), "0");

      // Escape cancels only the placement.
      await page.keyboard.press("Escape");
      await page.locator(".accessory-placement-panel").waitFor({ state: "detached" });
      assert.equal(await panel.isVisible(), true);
      assert.equal((await workspace(page)).crafts[REDLINE].stickers[0], null);

      await first.getByRole("button", { name: /SLOT 1/ }).click();
      await chooser.getByRole("searchbox", { name: "Search items" }).fill("shooter");
      await chooser.getByRole("button", { name: /^Open Sticker \| Shooter/ }).first().click();
      await page.locator(".accessory-placement-panel").waitFor();
      await page.keyboard.press("Enter");
      await page.locator(".accessory-confirmation", { hasText: "Sticker applied" }).waitFor();
      const record = (await workspace(page)).crafts[REDLINE];
      assert.deepEqual(record.stickers.slice(0, 2), [{ id: "sticker-1", rotation: 0, scale: 1, wear: 0 }, { id: "sticker-28", rotation: 180, scale: 1, wear: 0 }]);
      assert.equal(record.statTrak, 999999);
      assert.equal(await first.locator(".accessory-slot-name").textContent(), "Sticker | Shooter");
      await page.locator(".accessory-confirmation").waitFor({ state: "detached" });

      await panel.getByRole("tab", { name: "Charms" }).click();
      assert.match(await panel.locator(".accessory-tab p").first().textContent(), /^1 \/ 5 · Select a slot to add or edit$/);
      await panel.locator(".accessory-slot").nth(2).getByRole("button", { name: /SLOT 3/ }).click();
      const charms = page.getByRole("dialog", { name: "Choose a charm for slot 3" });
      await charms.getByRole("searchbox", { name: "Search items" }).fill("lil' curse");
      await charms.getByRole("button", { name: /^Open Charm \| Lil' Curse/ }).first().click();
      await page.getByText("Drag to mount · Enter to apply").waitFor();
      await page.getByRole("button", { name: "Random point" }).click();
      // The random point is picked on the model once the charm being placed is built.
      await page.locator('.studio-stage[data-accessories="ready"]').waitFor({ timeout: 60_000 });
      await page.getByRole("button", { name: "Done" }).click();
      await page.locator(".accessory-confirmation", { hasText: "Charm attached" }).waitFor();
      const charmed = (await workspace(page)).crafts[REDLINE];
      assert.deepEqual(charmed.charms.map((charm) => charm?.id ?? null), ["keychain-1", null, "keychain-38", null, null]);
      assert.equal(charmed.charms[2].placement.point.length, 3);
      assert.equal("charm" in charmed, false);
      // The record's accessories are built onto the model; stickers without native maps say so.
      await page.locator('.studio-stage[data-accessories="ready"]').waitFor({ timeout: 60_000 });
      assert.match(await page.textContent(".studio-warning"), /Native sticker maps could not be loaded for Sticker \| Shooter\. A reduced-detail preview is shown\./);
      const props = (await calls(page)).filter((call) => call.name === "prepare_local_prop").map((call) => call.args.propId);
      assert.deepEqual([...new Set(props)].sort(), ["keychain-1", "keychain-38"]);

      // Typing a name tag swaps the plate only: the stickers and charms are not built again.
      await page.evaluate(() => {
        const stage = document.querySelector(".studio-stage");
        window.accessoryStates = [];
        new MutationObserver(() => window.accessoryStates.push(stage.dataset.accessories)).observe(stage, { attributes: true, attributeFilter: ["data-accessories"] });
      });
      const builtBefore = (await calls(page)).filter((call) => call.name === "prepare_local_prop").length;
      await panel.getByRole("tab", { name: "Name tag" }).click();
      await panel.getByRole("textbox", { name: "Custom name" }).pressSequentially("Velmora");
      await page.waitForFunction(() => JSON.parse(localStorage.getItem("velmora.workspace.v1")).crafts["skin-d963aba82a2c"].nameTag === "Velmora");
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      assert.deepEqual(await page.evaluate(() => window.accessoryStates), []);
      assert.equal((await calls(page)).filter((call) => call.name === "prepare_local_prop").length, builtBefore);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it("counts StatTrak and name tag input and keeps frost per surface", async () => {
    const browser = await openBrowser();
    try {
      const { page, errors } = await openRedline(browser);
      const panel = page.getByRole("complementary", { name: "MODIFIER STUDIO" });
      await panel.getByRole("tab", { name: "StatTrak" }).click();
      await panel.getByRole("switch").check();
      assert.ok(await besideItsWords(panel.getByRole("switch"), panel.locator(".accessory-switch > span", { hasText: "StatTrak counter" })));
      await panel.getByRole("spinbutton", { name: "Kill count" }).fill("42");
      assert.equal(await panel.locator(".accessory-counter-display strong").textContent(), "000042");
      await panel.getByRole("tab", { name: "Name tag" }).click();
      await panel.getByRole("textbox", { name: "Custom name" }).fill("a".repeat(19) + "😀😀");
      assert.equal(await panel.getByText("20 / 20").count(), 1);
      const record = (await workspace(page)).crafts[REDLINE];
      assert.equal(record.statTrak, 42);
      assert.equal(record.nameTag, "a".repeat(19) + "😀");

      await panel.getByRole("tab", { name: "Frost" }).click();
      await panel.getByRole("checkbox", { name: "Frost" }).check();
      assert.ok(await besideItsWords(panel.getByRole("checkbox", { name: "Frost" }), panel.locator(".accessory-switch > span", { hasText: "Frost" })));
      assert.equal(await panel.getByText("0 / 24 strokes").count(), 1);
      const frost = (await workspace(page)).crafts[REDLINE].frost;
      assert.equal(frost.enabled, true);
      assert.equal(frost.mask.mode, "noise");

      // The brush: find a spot on the model, then 24 more clicks; the first stroke gives way.
      // The finish itself is not answered here: the model is in place once the badge leaves "loading".
      await page.locator('.studio-source-badge:not([data-state="loading"])').waitFor({ timeout: 60_000 });
      await panel.getByRole("button", { name: "Paint" }).click();
      const canvas = page.locator(".studio-stage canvas").first();
      const box = await canvas.boundingBox();
      let spot = null;
      // The knife stands upright left of the panel: sweep across the canvas a third of the way down.
      for (const [fx, fy] of Array.from({ length: 50 }, (_, step) => [0.2 + step * 0.01, 0.4])) {
        await page.mouse.click(box.x + box.width * fx, box.y + box.height * fy);
        if ((await panel.getByText("1 / 24 strokes").count()) === 1) {
          spot = [box.x + box.width * fx, box.y + box.height * fy];
          break;
        }
      }
      assert.ok(spot, "no spot of the model took a stroke");
      for (let click = 1; click < 25; click += 1) {
        await page.mouse.click(...spot);
        await panel.getByText(`${Math.min(24, click + 1)} / 24 strokes`).waitFor();
      }
      const strokes = (await workspace(page)).crafts[REDLINE].frost.strokes;
      assert.equal(strokes.length, 24);
      assert.equal(await panel.getByText("24 / 24 strokes").count(), 1);
      // Escape stops the brush.
      await page.keyboard.press("Escape");
      assert.equal(await panel.getByRole("button", { name: "Paint" }).getAttribute("aria-pressed"), "false");
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });
});
