import assert from "node:assert/strict";
import { readdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { DIST, agentFigureBridge, calls, installFakeBridge, openBrowser, serveDist, watchErrors } from "./harness.mjs";
import { expectChosenShown, expectHoverShown, expectReadable, expectThemedButtons } from "./colourChecks.mjs";
import { openStudio } from "./studioPage.mjs";

let site;
before(async () => {
  site = await serveDist();
});
after(async () => {
  await site?.stop();
});

describe("browser edition", () => {
  it("loads without console errors, shows the stored theme and survives an offline reload", async () => {
    const browser = await openBrowser();
    const servedHere = await serveDist();
    try {
      const page = await browser.page();
      const errors = watchErrors(page);
      await page.goto(`${servedHere.origin}/`);
      await page.evaluate(() => localStorage.setItem("velmora.preferences", JSON.stringify({ theme: "night" })));
      await page.evaluate(() => navigator.serviceWorker.ready);
      await page.reload();
      await page.waitForSelector(".title-bar");

      const shown = await page.evaluate(() => ({
        theme: document.documentElement.dataset.theme,
        browserClass: document.documentElement.classList.contains("browser-studio"),
        controlled: navigator.serviceWorker.controller !== null,
        windowButtons: document.querySelectorAll(".window-actions button").length,
        links: [...document.querySelectorAll(".browser-header-actions a")].map((a) => [a.textContent, a.getAttribute("href")]),
        background: getComputedStyle(document.querySelector(".title-bar")).backgroundColor,
      }));
      assert.equal(shown.theme, "night");
      assert.equal(shown.browserClass, true);
      assert.equal(shown.controlled, true);
      assert.equal(shown.windowButtons, 0);
      assert.deepEqual(shown.links, [["About", "/"], ["Get the Linux app", "/#download"]]);
      assert.equal(shown.background, "rgb(12, 25, 41)"); // the night theme's title bar
      assert.deepEqual(errors, []);

      // Whatever the page itself stored goes with the reload (the open page holds the store until
      // then): the shell alone carries it offline.
      await page.evaluate(() => void indexedDB.deleteDatabase("velmora.assets.v1"));
      await servedHere.stop();
      await page.reload();
      await page.waitForSelector(".title-bar .wordmark");
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "night");
      // The title bar's logo comes from the shell as well.
      const logo = page.locator(".title-bar img.velmora-mark");
      assert.ok(await logo.evaluate((img) => img.decode().then(() => img.naturalWidth > 0, () => false)), "the logo loads");
      // The shell holds the catalogue with the server's index of what it delivers: its items are all there.
      const count = page.locator('.catalog-count:not(:has-text("Loading"))');
      await count.waitFor();
      assert.match(await count.textContent(), /^[1-9][\d,]* items$/);
      // The studio's demo model is no part of the shell: offline it ends its loading with a message.
      await page.locator(".side-bar-sections").getByRole("button", { name: "Inspect", exact: true }).click();
      // The studio's first showing builds three.js and its view in software GL: slow on a loaded machine.
      const failure = page.locator(".studio-stage [role=alert]");
      await failure.waitFor({ timeout: 90_000 });
      assert.deepEqual(await failure.locator("strong, p").allTextContents(), [
        "Model failed to load", "The demo model's files could not be loaded. Check your connection and retry.",
      ]);
      await page.locator(".studio-source-badge", { hasText: "Asset unavailable" }).waitFor();
      // A real item has no model offline either: the page says so in its own words, with a retry
      // in the theme's look.
      await page.locator(".side-bar-sections").getByRole("button", { name: "Catalogue", exact: true }).click();
      await page.getByRole("searchbox", { name: "Search items" }).fill("ak-47 case hardened");
      await page.getByRole("button", { name: /^Open AK-47 \| Case Hardened/ }).click();
      const realFailure = page.locator(".studio-stage [role=alert]").filter({ hasNotText: "demo model" });
      await realFailure.waitFor({ timeout: 90_000 });
      assert.deepEqual(await realFailure.locator("strong, p").allTextContents(), [
        "Model failed to load", "Could not reach the server. Check your connection and retry.",
      ]);
      await expectThemedButtons(page, ".studio-stage [role=alert]");
      // Going offline refuses new connections and cuts the ones still open, with or without a request
      // on them (a cut request shows as an empty response).
      const offline = ["ERR_CONNECTION_REFUSED", "ERR_CONNECTION_RESET", "ERR_EMPTY_RESPONSE"];
      const offlineErrors = errors.filter((text) => !offline.some((cause) => text.includes(cause)));
      assert.deepEqual(offlineErrors, []);
    } finally {
      await servedHere.stop();
      await browser.close();
    }
  });

  it("holds the whole build from its install, drops an earlier build's shell and opens the studio offline", async () => {
    const browser = await openBrowser();
    const servedHere = await serveDist();
    try {
      const page = await browser.page();
      // A file below the scope that runs none of the page's code: only the install can fill the shell.
      await page.goto(`${servedHere.origin}/brand/velmora-app-icon.svg`);
      await page.evaluate(async () => {
        await (await caches.open("velmora-studio-shell-v1")).put("./assets/InspectStudio-old.js", new Response(""));
        await navigator.serviceWorker.register("/studio-sw.js");
        // Controlled once the worker has activated and cleared the older shells.
        if (!navigator.serviceWorker.controller) await new Promise((done) => navigator.serviceWorker.addEventListener("controllerchange", done, { once: true }));
      });
      const shells = await page.evaluate(async () => {
        const names = (await caches.keys()).filter((name) => name.startsWith("velmora-studio-shell-"));
        const paths = async (name) => (await (await caches.open(name)).keys()).map((request) => new URL(request.url).pathname.slice(1)).sort();
        return Promise.all(names.map(async (name) => ({ name, paths: await paths(name) })));
      });
      const built = (await readdir(join(DIST, "assets"))).filter((name) => /\.(js|css|woff2)$/.test(name)).map((name) => `assets/${name}`);
      const brand = (await readdir(join(DIST, "brand"))).map((name) => `brand/${name}`);
      assert.ok(brand.includes("brand/velmora-app-icon.svg"), `${brand}`);
      assert.equal(shells.length, 1);
      assert.notEqual(shells[0].name, "velmora-studio-shell-v1");
      assert.deepEqual(shells[0].paths, ["catalog.json", "index.html", "local-props.json", "velmora/catalog/v2/components.json", ...built, ...brand].sort());

      const errors = watchErrors(page);
      await servedHere.stop();
      await page.goto(`${servedHere.origin}/`);
      await page.waitForSelector('.catalog-count:not(:has-text("Loading"))');
      await page.locator(".side-bar-sections").getByRole("button", { name: "Inspect", exact: true }).click();
      // The studio's first showing builds three.js and its view in software GL: slow on a loaded machine.
      await page.waitForSelector(".inspect-studio .studio-stage", { timeout: 90_000 });
      const offline = ["ERR_CONNECTION_REFUSED", "ERR_CONNECTION_RESET", "ERR_EMPTY_RESPONSE"];
      assert.deepEqual(errors.filter((text) => !offline.some((cause) => text.includes(cause))), []);
    } finally {
      await servedHere.stop();
      await browser.close();
    }
  });

  it("stores only the studio page itself as the offline page", async () => {
    const browser = await openBrowser();
    try {
      const page = await browser.page();
      await page.goto(`${site.origin}/`);
      await page.evaluate(() => navigator.serviceWorker.ready);
      await page.reload();
      // Another HTML page and a non-HTML answer below the scope must not replace the stored page.
      await page.goto(`${site.origin}/brand/velmora-app-icon.svg?v=2`);
      await page.goto(`${site.origin}/startup.html`);
      const stored = await page.evaluate(async () => {
        const name = (await caches.keys()).find((key) => key.startsWith("velmora-studio-shell-"));
        const answer = await (await caches.open(name)).match("./index.html");
        return answer ? (await answer.text()).includes('id="root"') : null;
      });
      assert.equal(stored, true);
    } finally {
      await browser.close();
    }
  });

  it("hides the About link at 600 px and re-colours by theme", async () => {
    const browser = await openBrowser({ viewport: { width: 600, height: 800 } });
    try {
      const page = await browser.page();
      await page.goto(`${site.origin}/`);
      await page.waitForSelector(".title-bar");
      assert.equal(await page.isVisible(".browser-about"), false);
      assert.equal(await page.isVisible(".browser-download"), true);

      // "purple" drops the variable layer for its own fixed colours; leaving it restores the theme.
      const titleBarColour = (theme) =>
        page.evaluate((name) => {
          document.documentElement.dataset.theme = name;
          return getComputedStyle(document.querySelector(".title-bar")).backgroundColor;
        }, theme);
      assert.equal(await titleBarColour("purple"), "rgb(21, 20, 30)");
      assert.equal(await titleBarColour("pink"), "rgb(36, 24, 35)");
      assert.equal(await titleBarColour("white"), "rgb(255, 255, 255)");

      await page.setViewportSize({ width: 1280, height: 800 });
      await page.waitForSelector('.catalog-count:not(:has-text("Loading"))');
      await page.locator(".catalog-results .item-card-title").first().waitFor();
      const controls = [".title-bar .wordmark", ".side-bar .section-button", ".catalog-rail button", ".catalog-search input", ".catalog-toolbar button", ".item-card-title"];
      await expectReadable(page, controls);
      await expectChosenShown(page, [".catalog-rail", ".side-bar-language"]);
      await expectHoverShown(page, ".catalog-toolbar button");
    } finally {
      await browser.close();
    }

    // The studio's heading, floating panel and dock, on an agent with its clip list.
    const studio = await openBrowser();
    try {
      const figure = await agentFigureBridge();
      const library = {
        clips: [{ id: "clip-00000000000000c4", path: "animation/anims/world/c4/plant_c4.vnmclip_c", label: "plant c4", group: "world", category: "equipment" }],
        unsupported: [],
      };
      const { page } = await openStudio(site, studio, {
        answers: {
          ...figure.answers,
          local_agent_animation_library: { ok: library },
          prepare_local_agent_clip: { ok: { key: "00112233445566ff-d1-00000000000000aa", asset: "model", clipName: "idle" } },
        },
        raw: figure.raw,
        seed: { "velmora.workspace.v1": JSON.stringify({ studioId: "agent-4613", gloveId: null, finishes: {}, crafts: {}, shoulderPets: {}, petAnimations: {} }) },
      });
      await page.getByRole("complementary", { name: "MODIFIER STUDIO" }).getByRole("tab", { name: "Animations" }).click();
      await page.locator(".animation-row", { hasText: "plant c4" }).waitFor();
      await page.locator(".studio-heading .studio-rarity", { hasText: "Superior" }).waitFor();
      await expectReadable(page, [".studio-heading *", ".studio-panel *", ".studio-dock *", ".studio-panel input::placeholder"]);
      await expectChosenShown(page, [".studio-panel-tabs", ".studio-dock"]);
      // A weapon's sticker slots: the slot being edited is chosen.
      await page.locator(".side-bar-sections").getByRole("button", { name: "Catalogue" }).click();
      await page.getByRole("searchbox", { name: "Search items" }).fill("ak-47 redline");
      await page.getByRole("button", { name: /^Open AK-47 \| Redline/ }).first().click();
      await page.getByRole("complementary", { name: "MODIFIER STUDIO" }).getByRole("tab", { name: "Stickers" }).click();
      await expectChosenShown(page, [".accessory-slots"]);
    } finally {
      await studio.close();
    }
  });
});

describe("desktop main page against the shell", () => {
  it("reports start-up progress 25, 76 and 100, then hands over", async () => {
    const browser = await openBrowser();
    try {
      await installFakeBridge(browser.context, "main", { steam_assets: { error: "Counter-Strike 2 was not found." } });
      // An empty server address means the local game files, so the CS2 check runs.
      await browser.context.addInitScript(() => localStorage.setItem("velmora.asset-server.v1", ""));
      const page = await browser.page();
      const errors = watchErrors(page);
      await page.goto(`${site.origin}/index.html`);
      await page.waitForFunction(() => window.__velmoraCalls.some((call) => call.name === "finish_startup"));
      const startup = (await calls(page)).filter((call) => call.name.startsWith("startup_") || call.name === "finish_startup");
      assert.deepEqual(startup, [
        { name: "startup_progress", args: { progress: 25, message: "Checking CS2 files" } },
        { name: "startup_progress", args: { progress: 76, message: "Loading the catalogue" } },
        { name: "startup_progress", args: { progress: 100, message: "Ready to go" } },
        { name: "finish_startup", args: {} },
      ]);
      const all = await calls(page);
      assert.ok(all.some((call) => call.name === "steam_assets"));
      assert.ok(all.some((call) => call.name === "plugin:webview|set_webview_zoom" && call.args.value === 1));
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains("browser-studio")), false);
      // The catalogue opens without three.js (close to a megabyte by itself); the 3D pages bring it.
      const scriptBytes = await page.evaluate(() =>
        performance.getEntriesByType("resource").filter((entry) => entry.name.endsWith(".js")).reduce((sum, entry) => sum + entry.decodedBodySize, 0),
      );
      assert.ok(scriptBytes > 0 && scriptBytes < 700_000, `${scriptBytes} bytes of script on the first screen`);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it("drives the window through its title bar and reports a refused request", async () => {
    const browser = await openBrowser();
    try {
      await installFakeBridge(browser.context, "main", { "plugin:window|is_maximized": { ok: false } });
      const page = await browser.page();
      await page.goto(`${site.origin}/index.html`);
      const names = await page.$$eval(".window-actions button", (buttons) => buttons.map((b) => [b.getAttribute("aria-label"), b.title]));
      assert.deepEqual(names, [
        ["Minimize window", "Minimize"],
        ["Maximize window", "Maximize"],
        ["Close window", "Close"],
      ]);
      await page.click('[aria-label="Minimize window"]');
      await page.click('[aria-label="Maximize window"]');

      // The shell reports a resize into the maximised state: the button becomes "Restore".
      await page.evaluate(() => {
        window.__velmoraAnswers["plugin:window|is_maximized"] = { ok: true };
        window.__VELMORA_IPC__.deliver({ kind: "event", event: "velmora://window-resized", payload: null });
      });
      await page.waitForSelector('[aria-label="Restore window"][title="Restore"]');

      await page.evaluate(() => {
        window.__velmoraAnswers["plugin:window|close"] = { error: "not allowed" };
      });
      await page.click('[aria-label="Close window"]');
      await page.waitForSelector('.toast:has-text("Could not change the window state.")');

      const windowCalls = (await calls(page)).map((call) => call.name).filter((name) => name.startsWith("plugin:window|") && name !== "plugin:window|is_maximized");
      assert.deepEqual(windowCalls, ["plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close"]);
      assert.ok(await page.$('.title-bar[data-velmora-drag-region]'));
    } finally {
      await browser.close();
    }
  });

  for (const viewport of [{ width: 1280, height: 800 }, { width: 1920, height: 1080 }]) {
    it(`lays the settings out under their heading across the page at ${viewport.width}×${viewport.height}`, async () => {
      const browser = await openBrowser({ viewport });
      try {
        const { page } = await openStudio(site, browser, { section: "Settings" });
        await page.locator(".settings-card").first().waitFor();
        const layout = await page.evaluate(() => {
          const area = document.querySelector(".work-area").getBoundingClientRect();
          const heading = document.querySelector(".settings-page h1").getBoundingClientRect();
          const cards = [...document.querySelectorAll(".settings-card")].map((card) => card.getBoundingClientRect());
          const left = Math.min(...cards.map((card) => card.left));
          const right = Math.max(...cards.map((card) => card.right));
          return {
            headingAbove: cards.every((card) => card.top >= heading.bottom),
            columns: new Set(cards.map((card) => Math.round(card.left))).size,
            used: (right - left) / area.width,
            inside: left >= area.left && right <= area.right,
          };
        });
        assert.deepEqual([layout.headingAbove, layout.columns >= 2, layout.inside], [true, true, true], JSON.stringify(layout));
        assert.ok(layout.used >= 0.9, `the cards take ${Math.round(layout.used * 100)} % of the page's width`);
      } finally {
        await browser.close();
      }
    });
  }

  it("speaks Russian when the stored language is exactly ru", async () => {
    const browser = await openBrowser();
    try {
      await installFakeBridge(browser.context, "main");
      await browser.context.addInitScript(() => localStorage.setItem("velmora.language", "ru"));
      const page = await browser.page();
      await page.goto(`${site.origin}/index.html`);
      await page.waitForSelector('[aria-label="Свернуть окно"]');
      assert.equal(await page.evaluate(() => document.documentElement.lang), "ru");
    } finally {
      await browser.close();
    }
  });
});

describe("interface scale", () => {
  it("shows a toast when the web view refuses the zoom", async () => {
    const browser = await openBrowser();
    try {
      await installFakeBridge(browser.context, "main", { "plugin:webview|set_webview_zoom": { error: "not allowed" } });
      await browser.context.addInitScript(() => localStorage.setItem("velmora.preferences", JSON.stringify({ interfaceScale: 125 })));
      const page = await browser.page();
      await page.goto(`${site.origin}/index.html`);
      await page.waitForSelector('.toast:has-text("Could not change the interface scale.")');
      const zoom = (await calls(page)).find((call) => call.name === "plugin:webview|set_webview_zoom");
      assert.deepEqual(zoom.args, { value: 1.25 });
    } finally {
      await browser.close();
    }
  });
});

describe("start-up page against the shell", () => {
  it("shows the state, follows events, never goes backwards and closes on Escape", async () => {
    const browser = await openBrowser({ viewport: { width: 440, height: 390 } });
    try {
      await installFakeBridge(browser.context, "startup", { startup_state: { ok: { progress: 25, message: "Checking CS2 files" }, delayMs: 50 } });
      const page = await browser.page();
      const errors = watchErrors(page);
      await page.goto(`${site.origin}/startup.html`);
      await page.waitForSelector('.startup-track[aria-valuenow="25"]');
      assert.equal(await page.textContent(".startup-status [role=status]"), "Checking CS2 files");

      const deliver = (progress, message) =>
        page.evaluate(([p, m]) => window.__VELMORA_IPC__.deliver({ kind: "event", event: "startup-progress", payload: { progress: p, message: m } }), [progress, message]);
      await deliver(99.9, null);
      await page.waitForSelector('.startup-track[aria-valuenow="99"]');
      assert.equal(await page.textContent(".startup-status [role=status]"), "Starting Velmora…");
      await deliver(50, "Going back");
      await deliver(100, null);
      await page.waitForSelector('.startup-track[aria-valuenow="100"]');
      assert.equal(await page.textContent(".startup-status [role=status]"), "Ready");

      await page.keyboard.press("Escape");
      await page.waitForFunction(() => window.__velmoraCalls.some((call) => call.name === "close_startup"));
      const names = (await calls(page)).map((call) => call.name);
      assert.deepEqual(names.slice(0, 2), ["plugin:event|listen", "startup_state"]);
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it("lets an event that arrives before the state answer win", async () => {
    const browser = await openBrowser({ viewport: { width: 440, height: 390 } });
    try {
      await installFakeBridge(browser.context, "startup", { startup_state: { ok: { progress: 40, message: "late" }, delayMs: 6000 } });
      // The late answer must come well after the early event even on a loaded machine.
      const page = await browser.page();
      await page.goto(`${site.origin}/startup.html`);
      await page.waitForFunction(() => window.__velmoraCalls.some((call) => call.name === "startup_state"));
      await page.evaluate(() => window.__VELMORA_IPC__.deliver({ kind: "event", event: "startup-progress", payload: { progress: 25, message: "early" } }));
      await page.waitForSelector('.startup-track[aria-valuenow="25"]');
      await page.waitForTimeout(6500);
      assert.equal(await page.getAttribute(".startup-track", "aria-valuenow"), "25");
      assert.equal(await page.textContent(".startup-status [role=status]"), "early");
    } finally {
      await browser.close();
    }
  });
});

describe("reduced motion", () => {
  it("marks both pages when the user asks for less motion", async () => {
    const browser = await openBrowser();
    try {
      await installFakeBridge(browser.context, "main");
      const page = await browser.page();
      await page.emulateMedia({ reducedMotion: "reduce" });
      await page.goto(`${site.origin}/index.html`);
      await page.waitForSelector(".app-frame.reduce-motion");
      await page.goto(`${site.origin}/startup.html`);
      await page.waitForSelector('.startup-frame[data-reduced="true"]');
      const spinning = await page.$eval(".startup-orbit-spin", (element) => getComputedStyle(element).animationName);
      assert.equal(spinning, "none");
    } finally {
      await browser.close();
    }
  });
});
