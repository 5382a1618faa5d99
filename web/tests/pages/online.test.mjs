import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { deflateSync, inflateSync } from "node:zlib";
import { calls, installFakeBridge, launchChromium, serveDist } from "./harness.mjs";

// One Chromium for the file; every test gets a fresh context of it.
let site;
let chromium;
before(async () => {
  site = await serveDist();
  chromium = await launchChromium();
});
after(async () => {
  await chromium?.close();
  await site?.stop();
});

// Statistics answers as functions of the arguments, installed after the fake bridge.
function statisticsAnswers() {
  const profiles = (offset) =>
    Array.from({ length: offset === 0 ? 50 : 1 }, (_, i) => ({
      id: `${String(offset + i).padStart(12, "0")}-rest-of-the-id`, online: i === 0, linked: i === 0,
      lastLaunch: i === 0 ? null : 1_765_000_000, lastSeen: 1_765_000_000, launches: 1200,
      devices: [{ platform: "windows", version: "0.7.40", online: true, lastLaunch: null, lastSeen: 1_765_000_000, launches: 3 }],
    }));
  window.__velmoraAnswers.velmora_owner_profiles = (args) =>
    args.offset === undefined || args.offset === null
      ? { ok: { live: 2, total: 51, linked: 1, launchesDay: 1234, platforms: [{ platform: "windows", live: 1, total: 40 }, { platform: "browser", live: 1, total: 11 }] } }
      : { ok: profiles(args.offset) };
  window.__velmoraAnswers.velmora_owner_stats = {
    ok: {
      live: 1, total: 3, launchesHour: 0, launchesDay: 5, launches30d: 9,
      launchesByDay: [{ date: "2026-12-01", count: 0 }, { date: "2026-12-02", count: 9 }], versions: [{ version: "0.7.40", live: 1, total: 3 }],
    },
  };
  window.__velmoraAnswers.velmora_owner_users = { ok: [{ id: "abcdef012345", online: false, lastLaunch: null, lastSeen: 1_765_000_000, launches: 1, version: "0.7.40" }] };
}

describe("owner dashboard and updates", () => {
  it("pages the profiles, opens the installation history with its chart, and offers an update once", async () => {
    const browser = await chromium.open();
    try {
      await installFakeBridge(browser.context, "main", {
        velmora_owner_enabled: { ok: true },
        remote_client_only: { ok: false },
        "plugin:updater|check": { ok: { rid: 5, version: "0.8.0", currentVersion: "0.7.40" } },
      });
      await browser.context.addInitScript(statisticsAnswers);
      await browser.context.addInitScript(() => localStorage.setItem("velmora.asset-server.v1", ""));
      const page = await browser.page();
      await page.goto(`${site.origin}/index.html`);

      const banner = page.getByRole("status", { name: "Velmora update" });
      await banner.getByText("Velmora 0.8.0 is available").waitFor();
      const check = (await calls(page)).find((call) => call.name === "plugin:updater|check");
      assert.deepEqual(check.args, { timeout: 10000, headers: { "Cache-Control": "no-cache" } });
      await banner.getByRole("button", { name: "Remind me next time" }).click();
      await banner.waitFor({ state: "detached" });
      assert.deepEqual((await calls(page)).find((call) => call.name === "plugin:resources|close").args, { rid: 5 });

      await page.locator(".side-bar-sections").getByRole("button", { name: "Dashboard" }).click();
      const dashboard = page.locator(".owner-dashboard");
      await dashboard.getByText("51", { exact: true }).waitFor();
      await dashboard.locator("tbody tr").nth(49).waitFor();
      assert.equal(await dashboard.locator("tbody tr").count(), 50);
      const pager = dashboard.getByRole("navigation", { name: "Profile pages" });
      assert.equal(await pager.textContent(), "1 / 2Next");
      await pager.getByRole("button", { name: "Next" }).click();
      await dashboard.getByText("000000000050").waitFor();
      assert.equal(await pager.textContent(), "Previous2 / 2");
      const offsets = (await calls(page)).filter((call) => call.name === "velmora_owner_profiles").map((call) => call.args.offset ?? null);
      assert.ok(offsets.includes(0) && offsets.includes(50) && offsets.includes(null), JSON.stringify(offsets));
      assert.equal((await calls(page)).some((call) => call.name === "velmora_owner_stats"), false, "the closed history is not polled");

      await dashboard.getByText("Linux installation history").click();
      const chart = dashboard.getByRole("img", { name: "Daily launch counts" });
      await chart.waitFor();
      const bars = await chart.locator("rect").evaluateAll((rects) => rects.map((rect) => [rect.getAttribute("y"), rect.getAttribute("height")]));
      assert.deepEqual(bars, [["112", "1"], ["7", "106"]]);
      await dashboard.locator('td[title="abcdef012345"]').waitFor();
      assert.equal(await dashboard.locator('td[title="abcdef012345"]').textContent(), "abcdef01");
    } finally {
      await browser.close();
    }
  });

  it("welcomes once: the primary action has the focus, Tab stays inside and the first way out wins", async () => {
    const browser = await chromium.open({ welcome: true });
    try {
      await installFakeBridge(browser.context, "main", { remote_client_only: { ok: false } });
      await browser.context.addInitScript(() => localStorage.setItem("velmora.asset-server.v1", ""));
      // Whether the portrait could be drawn at the moment the welcome opened, whether the page
      // still took the pointer (and so could show a tooltip) when the welcome came, before it opened,
      // and the card tooltips there were before the welcome closed: one that comes up before the
      // dialog stays drawn over it.
      await browser.context.addInitScript(() => {
        window.portraitAtOpen = [];
        window.pageUnderWelcome = [];
        window.cardTipsBeforeWelcomeClosed = [];
        let welcomeClosed = false;
        new MutationObserver((changes) => {
          for (const change of changes) {
            if ([...(change.removedNodes ?? [])].some((node) => node.matches?.(".welcome-dialog"))) welcomeClosed = true;
          }
          const tip = document.querySelector(".item-card [title]");
          if (!welcomeClosed && tip) window.cardTipsBeforeWelcomeClosed.push(tip.getAttribute("title"));
          for (const change of changes) {
            if (change.target.matches?.(".welcome-dialog") && change.target.open) {
              const img = change.target.querySelector("img");
              window.portraitAtOpen.push(img.complete && img.naturalWidth > 0);
            }
            for (const node of change.addedNodes ?? []) {
              if (node.matches?.(".welcome-dialog") && !node.open) {
                window.pageUnderWelcome.push(Boolean(document.elementFromPoint(innerWidth / 2, innerHeight / 2)?.closest(".app-body")));
              }
            }
          }
        }).observe(document, { attributes: true, attributeFilter: ["open", "title"], childList: true, subtree: true });
      });
      const page = await browser.page();
      // The pointer rests where the catalogue's cards will be.
      await page.mouse.move(640, 500);
      await page.goto(`${site.origin}/index.html`);
      const dialog = page.getByRole("dialog", { name: "Your personal CS2 studio." });
      await dialog.waitFor();
      assert.deepEqual(await page.evaluate(() => window.portraitAtOpen), [true]);
      assert.deepEqual(await page.evaluate(() => window.pageUnderWelcome), [false]);
      assert.ok(await page.locator(".item-card").count() > 0);
      await page.waitForFunction(() => document.activeElement?.textContent === "Build a loadout");
      assert.equal(await page.evaluate(() => localStorage.getItem("velmora.welcome-revision")), "studio-1");
      assert.equal(await dialog.getByText("Free for Linux").count(), 1);
      const size = await dialog.locator("img[alt^='Slingshot']").evaluate((img) => [img.naturalWidth, img.naturalHeight]);
      assert.deepEqual(size, [1400, 1800]);
      for (let i = 0; i < 12; i += 1) {
        await page.keyboard.press(i % 3 === 2 ? "Shift+Tab" : "Tab");
        assert.ok(await page.evaluate(() => document.querySelector(".welcome-dialog").contains(document.activeElement)), `tab ${i}`);
      }
      // "Browse skins" first, then Escape while the dialog closes: skins win.
      await dialog.getByRole("button", { name: "Browse skins" }).click();
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await page.waitForSelector('.work-area[data-page="catalog"]');
      assert.deepEqual(await page.evaluate(() => window.cardTipsBeforeWelcomeClosed), []);
      await page.locator(".item-card-open[title]").first().waitFor();
      await page.reload();
      await page.waitForSelector(".side-bar");
      await page.waitForTimeout(500);
      assert.equal(await page.locator(".welcome-dialog").count(), 0);
      // The About card opens it on request; the settings page also shows the update and profile cards.
      await page.locator(".side-bar-sections").getByRole("button", { name: "Settings" }).click();
      await page.getByRole("heading", { name: "Updates" }).waitFor();
      await page.getByRole("heading", { name: "Your profile" }).waitFor();
      await page.getByRole("button", { name: "Explore Velmora" }).click();
      await dialog.waitFor();
      await dialog.getByRole("button", { name: "Close welcome" }).click();
      await dialog.waitFor({ state: "detached" });
    } finally {
      await browser.close();
    }
  });
});

describe("settings: the Source 2 decompiler", () => {
  it("shows the carried test decompiler, refuses a bad choice, keeps a good one and goes back", async () => {
    const browser = await chromium.open();
    try {
      await installFakeBridge(browser.context, "main", { remote_client_only: { ok: false } });
      await browser.context.addInitScript(() => {
        localStorage.setItem("velmora.asset-server.v1", "");
        const carried = { source: "carried", path: null, version: null, saved: null, testOnly: true };
        const chosen = { source: "settings", path: "/opt/s2v/Source2Viewer-CLI", version: "Tool 9.1.0", saved: "/opt/s2v/Source2Viewer-CLI", testOnly: true };
        let picks = 0;
        window.__velmoraAnswers.local_decompiler = { ok: carried };
        window.__velmoraAnswers.choose_local_decompiler = () =>
          ++picks === 1 ? { error: "Выбранный файл не является исполняемой программой" } : { ok: chosen };
        window.__velmoraAnswers.use_carried_decompiler = { ok: carried };
      });
      const page = await browser.page();
      await page.goto(`${site.origin}/index.html`);
      await page.locator(".side-bar-sections").getByRole("button", { name: "Settings" }).click();
      const block = page.locator(".source-decompiler");
      const inUse = block.locator(".source-decompiler-in-use");
      const message = block.locator(".source-decompiler-message");
      const useCarried = block.getByRole("button", { name: "Use carried" });
      await block.getByText("Carried test decompiler (synthetic game files only)").waitFor();
      assert.equal(await useCarried.isDisabled(), true);

      await block.getByRole("button", { name: "Choose…" }).click();
      await message.getByText("The chosen file is not an executable program.").waitFor();
      assert.equal(await inUse.textContent(), "Carried test decompiler (synthetic game files only)");

      await block.getByRole("button", { name: "Choose…" }).click();
      await message.getByText("Decompiler chosen.").waitFor();
      assert.equal(await inUse.textContent(), "/opt/s2v/Source2Viewer-CLI");
      assert.equal(await block.locator(".source-decompiler-version").textContent(), "Tool 9.1.0");

      await useCarried.click();
      await message.getByText("Using the carried decompiler.").waitFor();
      assert.equal(await inUse.textContent(), "Carried test decompiler (synthetic game files only)");
      const sent = (await calls(page)).map((call) => call.name).filter((name) => name.endsWith("_decompiler") && name !== "local_decompiler");
      assert.deepEqual(sent, ["choose_local_decompiler", "choose_local_decompiler", "use_carried_decompiler"]);
    } finally {
      await browser.close();
    }
  });

  it("says why a decompiler named by hand is not run", async () => {
    const browser = await chromium.open();
    try {
      await installFakeBridge(browser.context, "main", { remote_client_only: { ok: false } });
      await browser.context.addInitScript(() => {
        localStorage.setItem("velmora.asset-server.v1", "");
        window.__velmoraAnswers.local_decompiler = {
          ok: { source: "environment", path: "s2v/Source2Viewer-CLI", refusal: "Выбранный файл не является исполняемой программой", version: null, saved: null, testOnly: true },
        };
      });
      const page = await browser.page();
      await page.goto(`${site.origin}/index.html`);
      await page.locator(".side-bar-sections").getByRole("button", { name: "Settings" }).click();
      const block = page.locator(".source-decompiler");
      await block.getByText("Set by the VELMORA_DECOMPILER environment variable.").waitFor();
      assert.equal(await block.locator(".source-decompiler-in-use").textContent(), "s2v/Source2Viewer-CLI");
      assert.equal(
        await block.locator(".source-decompiler-refusal").textContent(),
        "Local models are not built: The chosen file is not an executable program.",
      );
    } finally {
      await browser.close();
    }
  });
});

describe("scenes sent from the browser studio", () => {
  it("checks each pending scene, keeps a good one in the favourites and acknowledges every token", async () => {
    const browser = await chromium.open();
    try {
      await installFakeBridge(browser.context, "main", { remote_client_only: { ok: false } });
      await browser.context.addInitScript(() => {
        const pending = ["a".repeat(64), "b".repeat(64), "c".repeat(64)];
        const scenes = {
          ["a".repeat(64)]: { version: 2, kind: "scene", scene: {} },
          ["b".repeat(64)]: { version: 1, kind: "scene", scene: { version: 1, id: "sent-id", name: "Beach day", duration: 12, actors: [] } },
          ["c".repeat(64)]: { version: 1, kind: "item", itemId: "pet-2", finish: { seed: 3, float: 0 }, petAnimation: "run" },
        };
        window.__velmoraAnswers.pending_scene_transfer = () => ({ ok: pending[0] ?? null });
        window.__velmoraAnswers.receive_scene_transfer = (args) => ({ ok: scenes[args.token] });
        window.__velmoraAnswers.acknowledge_scene_transfer = (args) => {
          if (pending[0] === args.token) pending.shift();
          return { ok: null };
        };
        localStorage.setItem("velmora.asset-server.v1", "");
      });
      const page = await browser.page();
      await page.goto(`${site.origin}/index.html`);

      await page.getByRole("status").getByText("Your browser scene is saved in Favorites.").waitFor();
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("velmora.scenes.v1")));
      assert.deepEqual(stored.map((scene) => scene.name), ["Beach day"]);
      assert.notEqual(stored[0].id, "sent-id", "a received scene gets an id of its own");
      const transfer = (await calls(page))
        .filter((call) => call.name.includes("scene_transfer"))
        .map((call) => `${call.name} ${call.args.token?.[0] ?? ""}`);
      assert.deepEqual(transfer.slice(0, 6), [
        "pending_scene_transfer ", "receive_scene_transfer a", "acknowledge_scene_transfer a",
        "pending_scene_transfer ", "receive_scene_transfer b", "acknowledge_scene_transfer b",
      ]);

      // The export dialog of the scene holds the next transfer back; once it closes, the pet arrives
      // with the animation it was sent with.
      const exporting = page.getByRole("dialog", { name: /Export/ });
      await exporting.locator(".export-formats").waitFor();
      await exporting.getByRole("button", { name: "Close", exact: true }).click();
      // The pet's inspect page mounts a 3D view; on a loaded machine that takes a while.
      await page.waitForFunction(() => window.__velmoraCalls.some((call) => call.name === "acknowledge_scene_transfer" && call.args.token[0] === "c"), null, { polling: 100, timeout: 90_000 });
      await page.waitForFunction(() => JSON.parse(localStorage.getItem("velmora.workspace.v1") ?? "{}").petAnimations?.["pet-2"] === "run", null, { polling: 100, timeout: 90_000 });
      const workspace = await page.evaluate(() => JSON.parse(localStorage.getItem("velmora.workspace.v1")));
      assert.equal(workspace.studioId, "pet-2");
      assert.deepEqual(workspace.finishes["pet-2"], { seed: 3, float: 0 });
      assert.ok((await page.evaluate(() => JSON.parse(localStorage.getItem("velmora.favorites")))).includes("pet-2"));
    } finally {
      await browser.close();
    }
  });
});

describe("share codes", () => {
  it("imports a pasted scene code, refuses a newer one and shares the scene back", async () => {
    const browser = await chromium.open();
    try {
      await installFakeBridge(browser.context, "main", { remote_client_only: { ok: false } });
      await browser.context.addInitScript(() => localStorage.setItem("velmora.asset-server.v1", ""));
      const page = await browser.page();
      await page.goto(`${site.origin}/index.html`);
      await page.getByRole("group", { name: "Sections" }).getByRole("button", { name: "Favorites", exact: true }).click();
      await page.getByRole("button", { name: "Import by code" }).click();
      const dialog = page.getByRole("dialog", { name: "Import by code" });
      const field = dialog.getByRole("textbox", { name: "Share code" });
      await field.fill("VM2.x");
      await dialog.getByRole("button", { name: "Add to Favorites" }).click();
      await dialog.getByText("Update Velmora to import this code.").waitFor();
      assert.equal(await field.inputValue(), "VM2.x", "the pasted code stays in the field");

      const scene = { version: 1, id: "sent-id", name: "Beach day", duration: 12, actors: [] };
      const payload = Buffer.from(JSON.stringify({ version: 1, kind: "scene", scene }));
      await field.fill(`VM1.${deflateSync(payload).toString("base64url")}`);
      await dialog.getByRole("button", { name: "Add to Favorites" }).click();
      await page.getByRole("status").getByText("Scene “Beach day” added to Favorites.").waitFor();
      await dialog.waitFor({ state: "detached" });

      await page.getByRole("button", { name: "Share scene “Beach day”" }).click();
      const share = page.getByRole("dialog", { name: "Share scene" });
      const code = await share.getByRole("textbox", { name: "Share code" }).inputValue();
      assert.match(code, /^VM1\.[A-Za-z0-9_-]+$/);
      const shared = JSON.parse(inflateSync(Buffer.from(code.slice(4), "base64url")).toString("utf8"));
      assert.equal(shared.kind, "scene");
      assert.equal(shared.scene.name, "Beach day");
    } finally {
      await browser.close();
    }
  });
});
