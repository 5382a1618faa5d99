import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { DIST, openBrowser, serveDist } from "./harness.mjs";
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

describe("placing a sticker on the weapon in the canvas", () => {
  it("picks a surface point, turns the sticker with the wheel and applies it with Enter", async () => {
    const browser = await openBrowser();
    try {
      const knife = [...(await readFile(join(DIST, "assets", "stiletto.glb")))];
      const stored = { stickers: [{ id: "sticker-28" }] };
      const { page, errors } = await openStudio(site, browser, {
        answers: { prepare_local_model: { ok: { key: "00112233445566ff-7-282", model: "model.glb" } } },
        raw: { read_local_model: knife },
        seed: { "velmora.workspace.v1": JSON.stringify({ page: "inspect", gloveId: null, crafts: { [REDLINE]: stored } }) },
      });
      // The machine may be loaded: the first steps wait longer than usual.
      await page.locator(".side-bar-sections").getByRole("button", { name: "Catalogue" }).click({ timeout: 120_000 });
      await page.getByRole("searchbox", { name: "Search items" }).fill("ak-47 redline");
      await page.getByRole("button", { name: /^Open AK-47 \| Redline/ }).first().click();
      await page.locator('.studio-stage[data-accessories="ready"]').waitFor({ timeout: 60_000 });
      const panel = page.getByRole("complementary", { name: "MODIFIER STUDIO" });
      await panel.getByRole("tab", { name: "Finish and accessories" }).click();
      await panel.getByRole("tab", { name: "Stickers" }).click();
      await panel.locator(".accessory-slot").nth(1).getByRole("button", { name: /SLOT 2/ }).click();
      const chooser = page.getByRole("dialog", { name: "Choose a sticker for slot 2" });
      await chooser.getByRole("searchbox", { name: "Search items" }).fill("shooter");
      await chooser.getByRole("button", { name: /^Open Sticker \| Shooter/ }).first().click();
      await page.locator(".accessory-placement-panel").waitFor();

      // The pointer finds the weapon: the cursor turns to a cross hair over the surface.
      const canvas = page.locator(".studio-stage canvas").first();
      await page.waitForFunction(() => document.querySelector(".studio-stage canvas")?.style.cursor !== "", null, { timeout: 60_000 });
      const box = await canvas.boundingBox();
      let spot = null;
      const cursors = new Set();
      for (let step = 0; step < 60 && !spot; step += 1) {
        const at = [box.x + box.width * (0.1 + step * 0.01), box.y + box.height * 0.4];
        await page.mouse.move(...at);
        const cursor = await canvas.evaluate((element) => element.style.cursor);
        cursors.add(cursor);
        if (cursor === "crosshair") spot = at;
      }
      assert.ok(spot, "the pointer never found the weapon");
      // Beside the weapon the canvas refuses.
      assert.ok(cursors.has("not-allowed"));
      await page.mouse.click(...spot);

      // Three notches turn the sticker by 15°, one with Shift by 1° more; the camera keeps its distance.
      await page.mouse.move(...spot);
      for (let notch = 0; notch < 3; notch += 1) await page.mouse.wheel(0, 100);
      await page.keyboard.down("Shift");
      await page.mouse.wheel(0, 100);
      await page.keyboard.up("Shift");
      await page.locator(".accessory-placement-tools output", { hasText: "16°" }).waitFor();
      // Rotate mode: the cursor says so.
      await page.keyboard.press("r");
      assert.equal(await canvas.evaluate((element) => element.style.cursor), "ew-resize");

      await page.keyboard.press("Enter");
      await page.locator(".accessory-confirmation", { hasText: "Sticker applied" }).waitFor();
      const sticker = (await workspace(page)).crafts[REDLINE].stickers[1];
      assert.equal(sticker.id, "sticker-1");
      assert.equal(sticker.rotation, 16);
      assert.equal(sticker.placement.point.length, 3);
      assert.equal(sticker.placement.surface.triangle.length, 3);
      assert.ok(Math.abs(sticker.placement.surface.barycentric.reduce((sum, value) => sum + value, 0) - 1) < 0.001);
      // The placement ends: the canvas gives the cursor back, the record is built again.
      assert.equal(await canvas.evaluate((element) => element.style.cursor), "");
      await page.locator('.studio-stage[data-accessories="ready"]').waitFor({ timeout: 60_000 });
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });
});
