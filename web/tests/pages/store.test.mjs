import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { installFakeBridge, openBrowser, watchErrors } from "./harness.mjs";
import { buildViewerPage } from "./viewerPage.mjs";

const STORE_PAGE = "/tests/pages/store/index.html";
const KIB = 1024;

// The built page plus resource-server files the tests set; a missing file answers 503.
const served = new Map();
let built;
let site;

before(async () => {
  built = await buildViewerPage([STORE_PAGE]);
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://x").pathname);
    if (path.startsWith("/velmora/catalog/")) {
      const body = served.get(path.slice("/velmora/catalog/".length));
      if (body === undefined) return response.writeHead(503).end();
      return response.writeHead(200, { "Content-Type": "application/octet-stream", "Cache-Control": "no-cache" }).end(body);
    }
    const file = normalize(join(built.outDir, path));
    try {
      if (!file.startsWith(built.outDir) || !(await stat(file)).isFile()) throw new Error("missing");
      response.writeHead(200, { "Content-Type": extname(file) === ".html" ? "text/html" : "text/javascript" }).end(await readFile(file));
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  site = { origin: `http://127.0.0.1:${server.address().port}`, stop: () => new Promise((done) => server.close(() => done())) };
});

after(async () => {
  await site?.stop();
  await built?.remove();
});

beforeEach(() => served.clear());

async function openStorePage(hash = "", { quota } = {}) {
  const browser = await openBrowser();
  const page = await browser.page();
  const errors = watchErrors(page);
  if (quota) {
    // Headless Chromium's estimate() does not report a quota set through the DevTools protocol
    // (Storage.overrideQuotaForOrigin), so the page is told the small quota at the API itself.
    await browser.context.addInitScript((size) => {
      navigator.storage.estimate = async () => ({ quota: size, usage: 0 });
    }, quota);
  }
  await page.goto(`${site.origin}${STORE_PAGE}${hash}`);
  await page.waitForFunction(() => window.__store !== undefined);
  return { browser, page, errors };
}

const url = (path) => `${site.origin}/velmora/catalog/${path}`;
const blobPath = (bytes) => `v1/blobs/${createHash("sha256").update(bytes).digest("hex")}.glb`;

describe("browser resource store", () => {
  it("stores a blob whose bytes match its name and never one that does not", async () => {
    const good = Buffer.alloc(2 * KIB, 7);
    const goodPath = blobPath(good);
    const badPath = blobPath(Buffer.from("other bytes"));
    served.set(goodPath, good);
    served.set(badPath, Buffer.alloc(2 * KIB, 9));
    const { browser, page } = await openStorePage();
    try {
      const outcome = await page.evaluate(async ([goodUrl, badUrl]) => {
        const s = window.__store;
        const first = await s.fetchResource(goodUrl);
        const failure = await s.fetchResource(badUrl).then(() => "stored", (error) => error.message);
        await s.settledWrites();
        return {
          first: first.byteLength,
          failure,
          good: (await s.readStoredResource(goodUrl))?.byteLength ?? null,
          bad: await s.readStoredResource(badUrl),
          status: await s.resourceCacheStatus(),
        };
      }, [url(goodPath), url(badPath)]);
      assert.equal(outcome.first, 2 * KIB);
      assert.equal(outcome.failure, "The downloaded model is incomplete. Please retry.");
      assert.equal(outcome.good, 2 * KIB);
      assert.equal(outcome.bad, null);
      assert.deepEqual(outcome.status, { limitGb: 5, usedBytes: 2 * KIB, inUseBytes: 0, pendingClear: false, capacityReached: false });

      // A stored immutable file is answered from the store once the server is gone.
      served.clear();
      assert.equal(await page.evaluate((goodUrl) => window.__store.fetchResource(goodUrl).then((bytes) => bytes.byteLength), url(goodPath)), 2 * KIB);
    } finally {
      await browser.close();
    }
  });

  it("fails a download longer or shorter than its declared length", async () => {
    const { browser, page } = await openStorePage();
    try {
      // The network stack never hands a page more than the declared length, so the response is
      // built in the page with the declared length the server would have sent.
      const texts = await page.evaluate(async () => {
        const realFetch = window.fetch;
        const attempt = async (delivered) => {
          window.fetch = async () =>
            new Response(new Uint8Array(delivered), { headers: { "Content-Length": "1000" } });
          try {
            const reports = [];
            await window.__store.fetchResource(`${location.origin}/velmora/catalog/v1/x-${delivered}.bin`, "immutable", (report) => reports.push(report));
            return { text: "answered", reports };
          } catch (error) {
            return { text: error.message };
          } finally {
            window.fetch = realFetch;
          }
        };
        return [await attempt(1200), await attempt(900), await attempt(1000)];
      });
      assert.deepEqual(texts, [
        { text: "The resource exceeds its expected size." },
        { text: "The downloaded model is incomplete. Please retry." },
        // Below 128 KiB of known length only the end of progress is reported.
        { text: "answered", reports: [null] },
      ]);
    } finally {
      await browser.close();
    }
  });

  it("evicts the least recently used files within the browser's quota and signals capacity once", async () => {
    // 80 % of a 100 KiB quota leaves room for two 30 KiB files.
    const { browser, page } = await openStorePage("", { quota: 100 * KIB });
    try {
      const outcome = await page.evaluate(async () => {
        const s = window.__store;
        const file = (n) => `${location.origin}/velmora/catalog/v1/file-${n}.bin`;
        const put = async (n) => {
          s.storeResource(file(n), new Uint8Array(30 * 1024).fill(n));
          await s.settledWrites();
        };
        await put(1);
        await put(2);
        await s.readStoredResource(file(1)); // now file 2 is the least recently used
        await put(3);
        await put(4);
        const kept = [];
        for (const n of [1, 2, 3, 4]) if (await s.readStoredResource(file(n))) kept.push(n);
        s.storeResource(file(5), new Uint8Array(90 * 1024));
        await s.settledWrites();
        const afterHuge = (await s.resourceCacheStatus()).usedBytes;
        return { kept, events: s.capacityEvents.length, afterHuge, status: await s.resourceCacheStatus() };
      });
      assert.deepEqual(outcome.kept, [3, 4]);
      assert.equal(outcome.events, 1);
      // A file larger than the whole limit is not stored and evicts nothing.
      assert.equal(outcome.afterHuge, 60 * KIB);
      assert.equal(outcome.status.capacityReached, true);

      const cleared = await page.evaluate(() => window.__store.clearResourceCache());
      assert.deepEqual(cleared, { limitGb: 5, usedBytes: 0, inUseBytes: 0, pendingClear: false, capacityReached: false });
    } finally {
      await browser.close();
    }
  });
});

describe("server catalogue in the browser", () => {
  const index = (revision, paints) =>
    JSON.stringify({
      version: 2, revision, models: { "7-0": {} }, weapons: {}, gloves: {}, agentPresets: {}, appearances: { "7-282": { legacy: false }, "7-0": { legacy: false } },
      paints, props: {}, agents: {}, agentClips: {}, viewmodels: {},
    });

  it("shows the stored index when the fresh read fails, and the error without one", async () => {
    served.set("v2/components.json", index("r1", { "7-282": {} }));
    const { browser, page, errors } = await openStorePage("#catalogue");
    try {
      await page.waitForSelector('#catalogue[data-status="ready"]');
      assert.equal(await page.textContent("#catalogue"), "ak-redline,ak-vanilla");
      await page.evaluate(() => window.__store.settledWrites());

      served.clear();
      await page.reload();
      await page.waitForSelector('#catalogue[data-status="ready"]');
      // The refresh failed (503); the stale index keeps the items.
      assert.equal(await page.textContent("#catalogue"), "ak-redline,ak-vanilla");

      await page.evaluate(() => window.__store.clearResourceCache());
      await page.reload();
      await page.waitForSelector('#catalogue[data-status="error"]');
      assert.equal(await page.textContent("#catalogue"), "Could not load this resource (503).");
      assert.ok(errors.every((text) => text.includes("503")), errors.join("\n"));
    } finally {
      await browser.close();
    }
  });
});

describe("offline cache panel", () => {
  const STATUS = { limitGb: 5, usedBytes: 3 * 1_048_576, inUseBytes: 0, pendingClear: false, capacityReached: false };
  const statusLine = (page) => page.textContent(".cache-settings-status");

  it("saves one limit per pause and shows the saving line meanwhile", async () => {
    const browser = await openBrowser();
    await installFakeBridge(browser.context, "main", {
      asset_cache_status: { ok: STATUS },
      set_asset_cache_limit: { ok: { ...STATUS, limitGb: 12 }, delayMs: 300 },
    });
    try {
      const page = await browser.page();
      await page.goto(`${site.origin}${STORE_PAGE}#cache`);
      await page.waitForSelector(".cache-settings-slider:not([disabled])");
      assert.equal(await statusLine(page), "Your Favorites and exported files are kept.");
      assert.equal(await page.textContent(".cache-settings-footer strong"), "3 MB");
      await page.evaluate(() => {
        const slider = document.querySelector(".cache-settings-slider");
        const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        for (const value of [6, 8, 10, 12]) {
          setValue.call(slider, String(value));
          slider.dispatchEvent(new Event("input", { bubbles: true }));
        }
      });
      assert.equal(await statusLine(page), "Saving limit…");
      assert.equal(await page.getAttribute(".cache-settings-slider", "aria-valuetext"), "12 GB");
      await page.waitForFunction(() => document.querySelector(".cache-settings-status").textContent !== "Saving limit…");
      const limits = await page.evaluate(() => window.__velmoraCalls.filter((call) => call.name === "set_asset_cache_limit").map((call) => call.args));
      assert.deepEqual(limits, [{ limitGb: 12 }]);
    } finally {
      await browser.close();
    }
  });

  it("shows the status lines in their order", async () => {
    const cases = [
      [{ ...STATUS, pendingClear: true, usedBytes: 9 * 1_073_741_824 }, "Clearing cache. Files in use will be removed after you finish viewing them."],
      [{ ...STATUS, usedBytes: 5 * 1_073_741_824 + 1 }, "Models in use may temporarily exceed the limit. Other files are cleaned up automatically."],
      [{ error: "Cache settings are available in the main window." }, "Cache settings are available in the main window."],
    ];
    for (const [answer, line] of cases) {
      const browser = await openBrowser();
      await installFakeBridge(browser.context, "main", { asset_cache_status: "error" in answer ? answer : { ok: answer } });
      try {
        const page = await browser.page();
        await page.goto(`${site.origin}${STORE_PAGE}#cache`);
        await page.waitForFunction((wanted) => document.querySelector(".cache-settings-status")?.textContent === wanted, line);
      } finally {
        await browser.close();
      }
    }
    // The browser edition's own line, over its own store.
    const { browser, page } = await openStorePage("#cache");
    try {
      await page.waitForFunction(() => document.querySelector(".cache-settings-status")?.textContent === "Limited by available browser storage. Clearing the cache keeps your Favorites.");
      // The used size follows the browser's storage estimate, which may answer after the status line.
      await page.waitForFunction(() => document.querySelector(".cache-settings-footer strong")?.textContent === "0 MB");
      assert.equal(await page.isDisabled(".cache-settings-footer button"), true);
    } finally {
      await browser.close();
    }
  });
});

describe("model source form", () => {
  it("detects CS2, applies a typed folder, switches to the server and checks the connection", async () => {
    served.set("v1/status.json", JSON.stringify({ version: 1 }));
    const browser = await openBrowser();
    await installFakeBridge(browser.context, "main", {
      steam_assets: { ok: null },
      set_cs2_folder: { error: "В этой папке не найден корректный архив CS2 — game/csgo/pak01_dir.vpk" },
      asset_cache_status: { ok: { limitGb: 5, usedBytes: 0, inUseBytes: 0, pendingClear: false, capacityReached: false } },
    });
    try {
      const page = await browser.page();
      const message = () => page.textContent(".source-message");
      await page.goto(`${site.origin}${STORE_PAGE}#source`);
      await page.waitForFunction(() => document.querySelector(".source-message")?.textContent === "CS2 was not found. Choose the game folder.");

      await page.fill("#cs2-folder", "D:\\Games\\CS2");
      assert.equal(await message(), "");
      await page.click('button[type="submit"]');
      await page.waitForSelector('#cs2-folder[aria-invalid="true"]');
      assert.equal(await message(), "This folder has no valid CS2 archive at game/csgo/pak01_dir.vpk.");

      // A found archive, then another folder that holds none: the form shows the latest state only.
      const hint = () => page.textContent(".source-hint");
      await page.evaluate(() => {
        const refusal = window.__velmoraAnswers.set_cs2_folder;
        window.__velmoraAnswers.set_cs2_folder = (args) =>
          args.path === null ? { ok: { archivePath: "/games/cs2/game/csgo/pak01_dir.vpk", folderPath: "/games/cs2", automatic: true } } : refusal;
      });
      await page.click('button:has-text("Detect automatically")');
      await page.waitForFunction(() => document.querySelector(".source-message")?.textContent === "CS2 installation found.");
      assert.equal(await hint(), "Game archive found. Steam and CS2 can stay closed.");
      await page.fill("#cs2-folder", "/games/empty");
      await page.click('button[type="submit"]');
      await page.waitForFunction(() => document.querySelector(".source-message")?.textContent.startsWith("This folder has no valid CS2 archive"));
      assert.equal(await hint(), "Choose the game folder or detect your CS2 installation automatically.");

      // The desktop check goes through the back end: answer its read with the served status file.
      await page.evaluate((origin) => {
        window.__velmoraAnswers.read_remote_asset = async (args) => ({ raw: await (await fetch(`${origin}/velmora/catalog/${args.path}`)).arrayBuffer() });
      }, site.origin);
      await page.click('input[value="server"]');
      await page.click('button:has-text("Check connection")');
      await page.waitForFunction(() => document.querySelector(".source-message")?.textContent === "Connection established.");
      const events = await page.evaluate(() => window.__sourceEvents);
      assert.deepEqual(events, ["local", "change:https://velmora.app/velmora/catalog", "refresh"]);
      const check = await page.evaluate(() => window.__velmoraCalls.filter((call) => call.name === "read_remote_asset").map((call) => call.args));
      assert.deepEqual(check, [{ baseUrl: "https://velmora.app/velmora/catalog", path: "v1/status.json", kind: "status" }]);
    } finally {
      await browser.close();
    }
  });
});
