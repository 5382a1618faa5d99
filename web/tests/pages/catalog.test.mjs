import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { expectReadable } from "./colourChecks.mjs";
import { calls, installFakeBridge, openBrowser, serveDist, watchErrors } from "./harness.mjs";

let site;
before(async () => {
  site = await serveDist();
});
after(async () => {
  await site?.stop();
});

const cards = (page) => page.locator(".catalog-results .item-card:not(.item-card--placeholder)");
const openCatalog = async (page, path = "/") => {
  await page.goto(`${site.origin}${path}`);
  await page.waitForSelector('.catalog-count:not(:has-text("Loading"))');
};

describe("catalogue in the browser edition", () => {
  it("shows 48 cards, adds 48 with Show more and finds е when searched with ё", async () => {
    const browser = await openBrowser();
    try {
      const page = await browser.page();
      const errors = watchErrors(page);
      await openCatalog(page);
      // The cards in view come first and the rest of the page follows.
      await page.waitForFunction(() => document.querySelectorAll(".catalog-results .item-card").length >= 48);
      assert.equal(await cards(page).count(), 48);
      const more = page.locator(".catalog-more");
      const total = Number((await more.textContent()).split(" / ")[1].replace(/\D/g, ""));
      assert.ok(total > 20000, `whole catalogue shown, got ${total}`);
      assert.equal(await more.textContent(), `Show 48 more 48 / ${total.toLocaleString("en-US")}`);
      await more.click();
      await page.waitForFunction(() => document.querySelectorAll(".catalog-results .item-card").length === 96);
      assert.ok(await page.evaluate(() => {
        const area = document.querySelector(".work-area");
        area.scrollTo({ top: 3000 });
        return area.scrollTop > 0;
      }));
      await page.getByRole("combobox", { name: "Sort items" }).click();
      await page.getByRole("option", { name: "Name A–Z" }).click();
      await page.waitForFunction(() => document.querySelector(".work-area").scrollTop === 0);
      await page.getByRole("combobox", { name: "Sort items" }).click();
      await page.getByRole("option", { name: "Rarity" }).click();

      // The first card's icon is a real picture of the build.
      const icon = await page.$eval(".catalog-results .item-card img", async (img) => {
        await img.decode();
        return [img.naturalWidth, new URL(img.src).pathname.split("/")[1]];
      });
      assert.deepEqual(icon, [64, "catalog-icons"]);

      // The group «Расколотая сеть» is written with е; the query with ё.
      const search = page.getByRole("searchbox", { name: "Search items" });
      await search.fill("расколотая сёть");
      await page.waitForFunction(() => /^\d+ items$/.test(document.querySelector(".catalog-count").textContent) && document.querySelectorAll(".catalog-results .item-card").length < 48);
      const found = await page.textContent(".catalog-count");
      await search.fill("расколотая сеть");
      await page.waitForTimeout(200);
      assert.equal(await page.textContent(".catalog-count"), found);
      assert.ok(Number.parseInt(found, 10) > 0);
      // One clear control, the page's: the field's right end, where the engine draws its own, does not clear it.
      const field = await search.boundingBox();
      await page.mouse.click(field.x + field.width - 8, field.y + field.height / 2);
      assert.equal(await search.inputValue(), "расколотая сеть");
      await page.getByRole("button", { name: "Clear search" }).click();
      assert.equal(await search.inputValue(), "");
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it("opens an item without a model on its item page, and the default knife with wear, pattern and price", async () => {
    const browser = await openBrowser();
    try {
      const page = await browser.page();
      await openCatalog(page);
      // Patches have no model of their own.
      await page.getByRole("searchbox", { name: "Search items" }).fill("patch-");
      await page.waitForFunction(() => document.querySelector(".catalog-results .item-card")?.dataset.itemId.startsWith("patch-"));
      // A pressed card drops its tooltip, which would otherwise stay over the page it opens until the
      // pointer moves, and offers it again once the pointer has left.
      const patch = page.locator(".catalog-results .item-card-open").first();
      const tip = await patch.getAttribute("title");
      await patch.hover();
      await page.mouse.down();
      assert.equal(await patch.getAttribute("title"), null);
      await page.mouse.up();
      await page.waitForSelector(".item-page");
      assert.equal(await page.getAttribute(".work-area", "data-page"), "preview");
      assert.equal(await page.getAttribute('.section-button[aria-current="page"]', "data-section"), "catalog");
      await page.getByText("The CS2 archive has no separate 3D model for this item.").waitFor();
      await page.getByRole("button", { name: "Back" }).click();
      await page.waitForSelector(".catalog-browser");
      await page.mouse.move(0, 0);
      assert.equal(await patch.getAttribute("title"), tip);

      await page.getByRole("searchbox", { name: "Search items" }).fill("stiletto black pearl");
      const card = page.getByRole("button", { name: /^Open ★ Stiletto Knife \| Doppler · Black Pearl · from \$1,390$/ });
      await card.click();
      await page.waitForSelector(".inspect-studio");
      assert.equal(await page.getAttribute(".work-area", "data-page"), "inspect");
      await page.getByRole("slider", { name: "Wear slider" }).waitFor();
      await page.getByRole("slider", { name: "Pattern slider" }).waitFor();
      assert.equal(await page.textContent(".price-details summary"), "≈ $1,480.50");
      // The grades outside the finish's range stay readable, dimmed as they are.
      await expectReadable(page, [".wear-grades button", ".wear-grades button *"]);
      await page.getByRole("button", { name: "Minimal Wear" }).click();
      assert.equal(await page.textContent(".price-details summary"), "≈ $1,390");
      const wear = await page.inputValue(".number-field input[type=text]");
      assert.equal(wear, "0.075000000");
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("velmora.workspace.v1")));
      assert.ok(Math.abs(stored.finishes[stored.studioId].float - 0.075) < 1e-12);
    } finally {
      await browser.close();
    }
  });

  it("keeps favourites over a reload, reads damaged storage as defaults and reports a refused write", async () => {
    const browser = await openBrowser();
    try {
      await browser.context.addInitScript(() => {
        if (sessionStorage.getItem("seeded")) return;
        sessionStorage.setItem("seeded", "1");
        localStorage.setItem("velmora.favorites", '{"not":"a list"}');
        localStorage.setItem("velmora.workspace.v1", "[broken");
      });
      const page = await browser.page();
      const errors = watchErrors(page);
      await openCatalog(page);
      assert.equal(await page.locator('.favorite-button[aria-pressed="true"]').count(), 0);
      const star = page.locator(".catalog-results .favorite-button").nth(2);
      const name = await star.getAttribute("aria-label");
      await star.click();
      await page.reload();
      await page.waitForSelector('.catalog-count:not(:has-text("Loading"))');
      const pressed = await page.locator('.favorite-button[aria-pressed="true"]').evaluateAll((buttons) => buttons.map((button) => button.getAttribute("aria-label")));
      assert.deepEqual(pressed, [name.replace("Add to favorites", "Remove from favorites")]);

      await page.evaluate(() => {
        Storage.prototype.setItem = () => {
          throw new DOMException("full", "QuotaExceededError");
        };
      });
      await page.locator(".catalog-results .favorite-button").first().click();
      await page.waitForSelector('.toast:has-text("Could not save your favorites.")');
      assert.equal(await page.locator('.favorite-button[aria-pressed="true"]').count(), 2);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it("chooses the sort order from the keyboard and places the list inside the window", async () => {
    const browser = await openBrowser({ viewport: { width: 1280, height: 500 } });
    try {
      const page = await browser.page();
      await openCatalog(page);
      const sort = page.getByRole("combobox", { name: "Sort items" });
      await sort.focus();
      await page.keyboard.press("ArrowDown");
      const list = page.getByRole("listbox", { name: "Sort items" });
      await list.waitFor();
      const box = await list.boundingBox();
      assert.ok(box.x >= 8 && box.x + box.width <= 1272);
      await page.keyboard.press("End");
      await page.keyboard.press("Enter");
      assert.equal(await list.count(), 0);
      assert.equal(await sort.textContent(), "Catalog order");
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Sort items");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("n");
      await page.keyboard.press(" ");
      assert.equal(await sort.textContent(), "Name A–Z");
    } finally {
      await browser.close();
    }
  });
});

describe("catalogue failures", () => {
  it("offers Try again when the catalogue cannot be read, and keeps the default item", async () => {
    const broken = await serveDist({ serverFiles: { "/catalog.json": "/nonexistent/catalog.json" } });
    const browser = await openBrowser();
    try {
      const page = await browser.page();
      await page.goto(`${broken.origin}/`);
      await page.getByText("Could not load the catalog.").waitFor();
      await page.getByRole("button", { name: "Try again" }).click();
      await page.getByText("Could not load the catalog.").waitFor();
      await page.locator(".side-bar-sections").getByRole("button", { name: "Inspect" }).click();
      assert.equal(await page.textContent(".studio-heading h1"), "Stiletto Knife / Doppler Black Pearl");
    } finally {
      await browser.close();
      await broken.stop();
    }
  });
});

describe("application root", () => {
  it("routes between the sections and hides the dashboard in the browser edition", async () => {
    const browser = await openBrowser();
    try {
      const page = await browser.page();
      await openCatalog(page);
      const sections = await page.$$eval(".section-button", (buttons) => buttons.map((button) => button.dataset.section));
      assert.deepEqual(sections, ["inspect", "catalog", "favorites", "scene", "settings"]);
      assert.equal(await page.textContent(".side-bar-footer"), "CS2 · Server");
      for (const [label, id] of [["Inspect", "inspect"], ["Favorites", "favorites"], ["Scene", "scene"], ["Settings", "settings"], ["Catalogue", "catalog"]]) {
        await page.locator(".side-bar-sections").getByRole("button", { name: label }).click();
        assert.equal(await page.getAttribute(".work-area", "data-page"), id);
        assert.equal(await page.getAttribute('.section-button[aria-current="page"]', "data-section"), id);
      }
      await page.locator(".side-bar-sections").getByRole("button", { name: "Inspect" }).click();
      // With nothing stored the workspace holds the default item.
      assert.equal(await page.textContent(".studio-heading h1"), "Stiletto Knife / Doppler · Black Pearl");
      await page.getByRole("button", { name: "Русский" }).click();
      await page.locator(".side-bar-sections").getByRole("button", { name: "Каталог" }).waitFor();
    } finally {
      await browser.close();
    }
  });

  it("asks the back end at start, beats the heartbeat and shows the dashboard for owners", async () => {
    const browser = await openBrowser();
    try {
      await installFakeBridge(browser.context, "main", { velmora_owner_enabled: { ok: true }, remote_client_only: { ok: false } });
      await browser.context.addInitScript(() => localStorage.setItem("velmora.asset-server.v1", ""));
      const page = await browser.page();
      await page.goto(`${site.origin}/index.html`);
      await page.locator(".side-bar-sections").getByRole("button", { name: "Dashboard" }).click();
      await page.waitForSelector('.work-area[data-page="panel"] h1:has-text("Dashboard")');
      assert.equal(await page.textContent(".side-bar-footer"), "CS2 · Local");
      const names = (await calls(page)).map((call) => call.name);
      for (const name of ["remote_client_only", "velmora_owner_enabled", "velmora_stats_heartbeat"]) assert.ok(names.includes(name), name);
      await page.waitForFunction(() => window.__velmoraCalls.some((call) => call.name === "finish_startup"));
    } finally {
      await browser.close();
    }
  });
});
