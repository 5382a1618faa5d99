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

/** Moves the pointer along a row of the canvas until the cursor says it is over the surface. */
async function findSurface(page, canvas, cursors = new Set()) {
  const box = await canvas.boundingBox();
  for (const row of [0.4, 0.5, 0.3, 0.6]) {
    for (let step = 0; step < 60; step += 1) {
      const at = [box.x + box.width * (0.1 + step * 0.0135), box.y + box.height * row];
      await page.mouse.move(...at);
      const cursor = await canvas.evaluate((element) => element.style.cursor);
      cursors.add(cursor);
      if (cursor === "crosshair") return at;
    }
  }
  return null;
}

const workspace = async (page) => JSON.parse(await page.evaluate(() => localStorage.getItem("velmora.workspace.v1")));
const REDLINE = "skin-d963aba82a2c";

describe("placing accessories in the canvas", () => {
  it("places a sticker on the weapon (wheel turns it, Enter applies) and then a charm on an agent's own surface", async () => {
    const browser = await openBrowser();
    try {
      const knife = [...(await readFile(join(DIST, "assets", "stiletto.glb")))];
      const stored = { stickers: [{ id: "sticker-28" }] };
      const { page, errors } = await openStudio(site, browser, {
        answers: {
          prepare_local_model: { ok: { key: "00112233445566ff-7-282", model: "model.glb" } },
          // The agent and the charm are the same small knife model: only the surfaces matter here.
          prepare_local_agent: { ok: { key: "00112233445566ff-c4-0123456789abcdef", model: "model.glb" } },
          prepare_local_prop: { ok: { key: "00112233445566ff-a-0123456789abcdef", model: "model.glb" } },
          prepare_local_viewmodel: { error: "no first-person files" },
        },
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
      const cursors = new Set();
      const spot = await findSurface(page, canvas, cursors);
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

      // The agent holding that weapon: its own body is a surface of its own, charms only.
      await page.locator(".side-bar-sections").getByRole("button", { name: "Catalogue" }).click();
      await page.getByRole("searchbox", { name: "Search items" }).fill("Bloody Darryl The Strapped");
      await page.locator(".item-card", { hasText: "Bloody Darryl" }).first().locator(".item-card-open").click();
      await panel.getByRole("tab", { name: "Accessories" }).click({ timeout: 60_000 });
      await page.locator(".accessory-target select").selectOption("agent");
      await panel.locator(".accessory-slot").first().getByRole("button", { name: /SLOT 1/ }).click();
      const charms = page.getByRole("dialog", { name: "Choose a charm for slot 1" });
      await charms.getByRole("searchbox", { name: "Search items" }).fill("lil' curse");
      await charms.getByRole("button", { name: /^Open Charm \| Lil' Curse/ }).first().click();
      await page.locator(".accessory-placement-panel").waitFor();
      await page.waitForFunction(() => document.querySelector(".studio-stage canvas")?.style.cursor !== "", null, { timeout: 60_000 });
      const onAgent = await findSurface(page, canvas);
      assert.ok(onAgent, "the pointer never found the agent");
      await page.mouse.click(...onAgent);
      await page.keyboard.press("Enter");
      await page.locator(".accessory-confirmation", { hasText: "Charm attached" }).waitFor();
      const crafts = (await workspace(page)).crafts;
      const charm = crafts["agent-4613"].charms[0];
      assert.equal(charm.id, "keychain-38");
      assert.equal(charm.placement.surface.triangle.length, 3);
      // The weapon's record is untouched; the agent's is built and shown.
      assert.equal(crafts[REDLINE].stickers[1].id, "sticker-1");
      await page.locator('.studio-stage[data-accessories="ready"]').waitFor({ timeout: 60_000 });
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });
});
