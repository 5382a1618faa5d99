import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { agentFigureBridge, openBrowser, serveDist } from "./harness.mjs";
import { openStudio } from "./studioPage.mjs";

let site;
let browser;
before(async () => {
  site = await serveDist();
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
  await site?.stop();
});

const PET = "pet-2";
const copy = { id: "c0ffee00-0000-4000-8000-000000000001", itemId: PET, number: 1, finish: { seed: 3, float: 0.2 } };
const stored = (page, key) => page.evaluate((name) => JSON.parse(localStorage.getItem(name)), key);

describe("item copies", () => {
  it("keeps a pet animation chosen on an open copy in that copy, and others by item", async () => {
    // The pet model is the generated figure; its two named clips are enough to choose between.
    const bridge = await agentFigureBridge();
    const { page, errors } = await openStudio(site, browser, {
      answers: { prepare_local_prop: { ok: { key: "00112233445566ff-a-00000000000000b2", model: "model", animations: { idle: "idle", walk: "idle" } } } },
      raw: bridge.raw,
      section: "Favorites",
      seed: { "velmora.item-copies.v1": JSON.stringify([copy]) },
    });
    await page.getByRole("button", { name: "Open Pet | Chick · Copy 1" }).click();
    const clip = page.getByRole("combobox", { name: "Game animation" });
    await clip.waitFor({ timeout: 60_000 });
    await clip.selectOption("walk");
    await page.waitForFunction(() => JSON.parse(localStorage.getItem("velmora.item-copies.v1"))[0].petAnimation === "walk");
    const [kept] = await stored(page, "velmora.item-copies.v1");
    assert.deepEqual({ ...kept, petAnimation: undefined }, { ...copy, petAnimation: undefined });
    assert.deepEqual((await stored(page, "velmora.workspace.v1"))?.petAnimations ?? {}, {});
    assert.deepEqual(errors, []);
  });
});
