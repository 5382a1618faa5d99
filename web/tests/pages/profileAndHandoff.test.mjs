import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { deflateSync } from "node:zlib";
import { calls, installFakeBridge, launchChromium, serveDist } from "./harness.mjs";
import { expectThemedButtons } from "./colourChecks.mjs";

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

const nightOps = {
  id: "11111111-1111-4111-8111-111111111111",
  name: "Night Ops",
  agentId: "agent-4613",
  agentName: "Bloody Darryl The Strapped",
  weapon: null,
  gloves: null,
  animation: { source: "preset", clip: "idle", label: "Idle", loop: true },
};
const HEX = (digit) => digit.repeat(64);
const shareCode = (payload) => `VM1.${deflateSync(Buffer.from(JSON.stringify(payload))).toString("base64url")}`;

async function seeded(browser, entries) {
  await browser.context.addInitScript((stored) => {
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, JSON.stringify(value));
  }, entries);
}
const section = (page, name) => page.getByRole("group", { name: "Sections" }).getByRole("button", { name, exact: true }).click();
const loadoutsSection = async (page) => {
  await section(page, "Favorites");
  await page.getByRole("group", { name: "Favorites sections" }).getByRole("button", { name: /Loadouts/ }).click();
};

describe("profile card on the desktop", () => {
  it("copies the id, connects a browser until linked, disconnects, and reports a failed refresh", async () => {
    const browser = await chromium.open();
    try {
      await installFakeBridge(browser.context, "main", { remote_client_only: { ok: false }, open_profile_browser: { ok: null } });
      await browser.context.addInitScript(() => {
        localStorage.setItem("velmora.asset-server.v1", "");
        window.__velmoraAnswers.profile_request = ({ action }) => {
          if (window.refuseProfile) return { error: "The studio did not answer." };
          if (action === "link") return { ok: { token: "e".repeat(64) } };
          if (action === "disconnect") window.linkedNow = false;
          const linked = window.linkedNow === true;
          return { ok: { profileId: "0123abcd-0000-4000-8000-00000000abcd", linked, browsers: linked ? 1 : 0, platform: "windows" } };
        };
      });
      await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: site.origin });
      const page = await browser.page();
      await page.goto(`${site.origin}/index.html`);
      // The session is refreshed once start-up is ready, before any settings page shows.
      await page.waitForFunction(() => window.__velmoraCalls.some((call) => call.name === "profile_request"), null, { polling: 100 });
      assert.deepEqual((await calls(page)).find((call) => call.name === "profile_request").args, { action: "session" });

      await section(page, "Settings");
      const card = page.locator(".profile-card");
      const status = card.getByRole("status");
      await card.getByText("0123abcd-0000-4000-8000-00000000abcd").waitFor();
      await status.getByText("Devices are not linked yet.").waitFor();
      await card.getByRole("button", { name: "Copy ID" }).click();
      await card.getByRole("button", { name: "✓" }).waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "0123abcd-0000-4000-8000-00000000abcd");
      await card.getByRole("button", { name: "Copy ID" }).waitFor(); // the mark goes after 1.8 s

      await card.getByRole("button", { name: "Connect browser" }).click();
      await status.getByText("Confirm the connection in your browser.").waitFor();
      assert.deepEqual((await calls(page)).find((call) => call.name === "open_profile_browser").args, { token: "e".repeat(64) });
      // The browser confirms; the next 4-second refresh sees the link.
      await page.evaluate(() => (window.linkedNow = true));
      await status.getByText("Browser and Linux connected.").waitFor({ timeout: 20_000 });

      await card.getByRole("button", { name: "Disconnect browsers" }).click();
      await status.getByText("Devices are not linked yet.").waitFor();
      assert.ok((await calls(page)).some((call) => call.name === "profile_request" && call.args.action === "disconnect"));
      assert.equal(await card.getByRole("button", { name: "Disconnect browsers" }).count(), 0);

      await page.evaluate(() => (window.refuseProfile = true));
      await card.getByRole("button", { name: "Refresh" }).click();
      await card.getByRole("alert").getByText("The studio did not answer.").waitFor();
      await status.getByText("Offline. Your saved profile stays on this device.").waitFor();
      await card.getByText("0123abcd-0000-4000-8000-00000000abcd").waitFor(); // the saved profile stays
      // Connecting while offline fails visibly too: its own alert, not the refresh's left in place.
      const refused = await card.getByRole("alert").elementHandle();
      await card.getByRole("button", { name: "Connect browser" }).click();
      await card.getByRole("alert").getByText("Connect browser: The studio did not answer.").waitFor();
      assert.equal(await refused.evaluate((node) => node.isConnected), false);
      await status.getByText("Offline. Your saved profile stays on this device.").waitFor();
    } finally {
      await browser.close();
    }
  });
});

describe("share and import dialogs on the desktop", () => {
  it("selects the code when the clipboard refuses, and keeps the pasted code after every import failure", async () => {
    const browser = await chromium.open();
    try {
      await installFakeBridge(browser.context, "main", { remote_client_only: { ok: false } });
      await seeded(browser, { "velmora.asset-server.v1": "", "velmora.agent-loadouts.v1": [nightOps] });
      const page = await browser.page();
      await page.goto(`${site.origin}/index.html`);
      await loadoutsSection(page);
      await page.getByRole("button", { name: "Share loadout “Night Ops”" }).click();
      const share = page.getByRole("dialog", { name: "Share loadout" });
      const code = share.getByRole("textbox", { name: "Share code" });
      await code.waitFor();
      await page.evaluate(() => {
        navigator.clipboard.writeText = () => Promise.reject(new DOMException("refused", "NotAllowedError"));
      });
      await share.getByRole("button", { name: "Copy code" }).click();
      await share.getByText("Code selected. Press Ctrl+C to copy.").waitFor();
      const selected = await code.evaluate((field) => [document.activeElement === field, field.selectionStart, field.selectionEnd, field.value.length]);
      assert.deepEqual(selected, [true, 0, selected[3], selected[3]]);
      await share.getByRole("button", { name: "Close", exact: true }).click();

      await section(page, "Favorites");
      await page.getByRole("button", { name: "Import by code" }).click();
      const dialog = page.getByRole("dialog", { name: "Import by code" });
      const field = dialog.getByRole("textbox", { name: "Share code" });
      const cases = [
        ["vm1.eJwDAAAAAAE", "The code could not be read. Copy the full code and paste it again."],
        [`VM1.${"A".repeat(2_801_700)}`, "This code is too large. Check that you pasted a single code."],
        [shareCode({ version: 1, kind: "loadout", loadout: { ...nightOps, agentId: "agent-99999" } }), "Item “agent-99999” is missing from the catalogue."],
      ];
      for (const [pasted, message] of cases) {
        await field.fill(pasted);
        await dialog.getByRole("button", { name: "Add to Favorites" }).click();
        await dialog.getByRole("alert").getByText(message).waitFor();
        assert.equal(await field.getAttribute("aria-invalid"), "true");
        assert.equal(await field.inputValue(), pasted, message);
      }
      // A code that reads but cannot be stored.
      await page.evaluate(() => {
        const original = Storage.prototype.setItem;
        Storage.prototype.setItem = function (key, value) {
          if (key === "velmora.agent-loadouts.v1") throw new DOMException("full", "QuotaExceededError");
          return original.call(this, key, value);
        };
      });
      const good = shareCode({ version: 1, kind: "loadout", loadout: nightOps });
      await field.fill(good);
      await dialog.getByRole("button", { name: "Add to Favorites" }).click();
      await dialog.getByRole("alert").getByText("Could not save to Favorites. Your code is still in the input.").waitFor();
      assert.equal(await field.inputValue(), good);
    } finally {
      await browser.close();
    }
  });
});

describe("browser edition", () => {
  it("hands a loadout to the desktop program: a refused request, a new link and the opened note", async () => {
    const browser = await chromium.open();
    try {
      await seeded(browser, { "velmora.agent-loadouts.v1": [nightOps] });
      const sent = [];
      await browser.context.route(`${site.origin}/velmora/studio-api/handoff`, (route) => {
        sent.push(JSON.parse(route.request().postData()));
        const answer = sent.length === 1 ? [503, { error: "The studio is busy." }] : [200, { token: HEX("f") }];
        return route.fulfill({ status: answer[0], contentType: "application/json", body: JSON.stringify(answer[1]) });
      });
      const page = await browser.page();
      await page.goto(`${site.origin}/`);
      await loadoutsSection(page);
      await page.getByRole("button", { name: "Export loadout “Night Ops”" }).click();
      const dialog = page.getByRole("dialog", { name: "Continue in the desktop app" });
      await dialog.getByRole("alert").getByText("The studio is busy.").waitFor();
      const download = dialog.getByRole("link", { name: "Download for Linux" });
      assert.deepEqual(await download.evaluate((a) => [a.getAttribute("href"), a.target, a.rel]), ["/#download", "_blank", "noopener noreferrer"]);

      await dialog.getByRole("button", { name: "Create a new link" }).click();
      const open = dialog.getByRole("link", { name: "Open scene in Velmora" });
      await open.waitFor();
      assert.equal(await open.getAttribute("href"), `velmora://import/${HEX("f")}`);
      assert.equal(await dialog.getByRole("button", { name: "Create a new link" }).count(), 0);
      assert.equal(sent.length, 2);
      for (const body of sent) {
        assert.equal(body.kind, "loadout");
        assert.equal(body.loadout.name, "Night Ops");
      }
      // The page stays while the system handles the link; here nothing may leave the page.
      await page.evaluate(() => window.addEventListener("click", (event) => event.preventDefault(), true));
      await open.click();
      await dialog.getByText("Allow your browser to open Velmora. If it did not open, install the app and create a new link.").waitFor();
      await dialog.getByRole("button", { name: "Create a new link" }).waitFor();
    } finally {
      await browser.close();
    }
  });

  // Offline, a request to the studio service gets no answer at all: each read says so in the page's words.
  const unanswered = [
    ["the profile card's session refresh", "identity/**", async (page) => {
      await section(page, "Settings");
      return page.locator(".profile-card").getByRole("alert");
    }],
    ["the hand-off of a loadout", "handoff", async (page) => {
      await loadoutsSection(page);
      await page.getByRole("button", { name: "Export loadout “Night Ops”" }).click();
      return page.getByRole("dialog", { name: "Continue in the desktop app" }).getByRole("alert");
    }],
  ];
  for (const [name, path, open] of unanswered) {
    it(`says the server could not be reached when ${name} gets no answer`, async () => {
      const browser = await chromium.open();
      try {
        await seeded(browser, { "velmora.agent-loadouts.v1": [nightOps] });
        await browser.context.route(`${site.origin}/velmora/studio-api/${path}`, (route) => route.abort("internetdisconnected"));
        const page = await browser.page();
        await page.goto(`${site.origin}/`);
        const alert = await open(page);
        await alert.waitFor();
        assert.equal(await alert.textContent(), "Could not reach the server. Check your connection and retry.");
      } finally {
        await browser.close();
      }
    });
  }

  it("confirms a connection from the connect page and reports an expired one", async () => {
    const browser = await chromium.open();
    try {
      const bodies = [];
      await browser.context.route(new RegExp(`^${site.origin}/velmora/studio-api/identity/`), (route) => {
        const action = new URL(route.request().url()).pathname.split("/").pop();
        const body = JSON.parse(route.request().postData());
        bodies.push({ action, body });
        const profile = (profileId, linked) => ({ profileId, linked, browsers: linked ? 1 : 0, platform: "browser" });
        const answer =
          action === "session" ? [200, profile("aaaaaaaa-0000-4000-8000-000000000001", false)]
          : action === "preview" && body.token === HEX("1") ? [200, { profileId: "bbbbbbbb-0000-4000-8000-000000000002" }]
          : action === "preview" ? [410, { error: "This connect link has expired." }]
          : [200, profile("bbbbbbbb-0000-4000-8000-000000000002", true)];
        return route.fulfill({ status: answer[0], contentType: "application/json", body: JSON.stringify(answer[1]) });
      });
      const page = await browser.page();
      await page.goto(`${site.origin}/#connect=${HEX("1")}`);
      const dialog = page.getByRole("dialog", { name: "Connect browser to Linux" });
      await dialog.getByText("bbbbbbbb-0000-4000-8000-000000000002").waitFor();
      assert.equal(page.url(), `${site.origin}/`, "the token leaves the address");
      await dialog.getByRole("button", { name: "Connect this browser" }).click();
      const done = page.getByRole("dialog", { name: "Profile connected" });
      await done.getByText("The website and app now use the same ID.").waitFor();
      await done.getByRole("button", { name: "Done" }).click();
      await done.waitFor({ state: "detached" });
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("velmora.profile.v1")));
      assert.deepEqual([stored.profileId, stored.linked], ["bbbbbbbb-0000-4000-8000-000000000002", true]);

      const credential = await page.evaluate(() => localStorage.getItem("velmora.browser-credential.v1"));
      assert.match(credential, /^[0-9a-f]{64}$/);
      const session = bodies.find((entry) => entry.action === "session").body;
      assert.deepEqual(Object.keys(session), ["credential", "platform", "sessionId", "version"]);
      assert.deepEqual([session.credential, session.platform, session.version], [credential, "browser", "0.7.40"]);
      assert.deepEqual(bodies.find((entry) => entry.action === "preview").body, { credential, token: HEX("1") });
      assert.deepEqual(bodies.find((entry) => entry.action === "connect").body, { credential, token: HEX("1") });

      // A later fragment change brings another token; the service refuses it. Only the change itself
      // is a history entry; taking the token away adds none.
      const entries = await page.evaluate(() => history.length);
      await page.evaluate((token) => (location.hash = `#connect=${token}`), HEX("2"));
      await dialog.getByRole("alert").getByText("This connect link has expired.").waitFor();
      assert.equal(await dialog.getByRole("button", { name: "Connect this browser" }).isDisabled(), true);
      assert.equal(page.url(), `${site.origin}/`);
      assert.equal(await page.evaluate(() => history.length), entries + 1);
    } finally {
      await browser.close();
    }
  });
});

describe("buttons and dialogs in every theme", () => {
  it("draws the favourites' and the dialogs' buttons in the theme's look and fits the export dialog in the window", async () => {
    const browser = await chromium.open();
    try {
      const blender = { path: "/opt/blender/blender", version: "4.5.3", fbx: true, dae: true };
      const tools = {
        blender: true, fbx: true, dae: true, cinemaR21: true, cinemaVersions: ["2024"],
        fbxTool: blender, daeTool: blender, detected: [blender], manualPath: null, warnings: [],
      };
      await installFakeBridge(browser.context, "main", { remote_client_only: { ok: false }, model_export_formats: { ok: tools } });
      await seeded(browser, { "velmora.agent-loadouts.v1": [nightOps] });
      // The local game files: the export takes the agent from them.
      await browser.context.addInitScript(() => localStorage.setItem("velmora.asset-server.v1", ""));
      const page = await browser.page();
      await page.goto(`${site.origin}/index.html`);
      // The export reads the agent from the catalogue.
      await page.waitForSelector('.catalog-count:not(:has-text("Loading"))');
      await loadoutsSection(page);
      await expectThemedButtons(page, ".loadout-card-actions");
      await expectThemedButtons(page, ".favorites-heading");

      await page.getByRole("button", { name: "Share loadout “Night Ops”" }).click();
      const share = page.getByRole("dialog", { name: "Share loadout" });
      await share.getByRole("button", { name: "Copy code" }).waitFor();
      await expectThemedButtons(page, ".share-code-dialog", "Copy code");
      await share.getByRole("button", { name: "Close", exact: true }).click();

      await page.getByRole("button", { name: "Import by code" }).click();
      const imports = page.getByRole("dialog", { name: "Import by code" });
      await imports.getByRole("textbox", { name: "Share code" }).fill("VM1.A");
      await expectThemedButtons(page, ".import-code-dialog", "Add to Favorites");
      await imports.getByRole("button", { name: "Close", exact: true }).click();

      await loadoutsSection(page);
      await page.getByRole("button", { name: "Export loadout “Night Ops”" }).click();
      const exporting = page.getByRole("dialog", { name: "Export 3D" });
      await exporting.getByRole("button", { name: "Export", exact: true }).waitFor();
      await expectThemedButtons(page, ".export-dialog", "Export");
      // The tallest form: DAE for Cinema 4D with Redshift and its project.
      await exporting.getByRole("radio", { name: /^DAE/ }).check();
      await exporting.getByRole("combobox", { name: "Renderer" }).selectOption("cinema4d-redshift");
      await exporting.getByRole("checkbox", { name: "Also create a .c4d project" }).check();
      await exporting.getByRole("combobox", { name: "Installed version" }).waitFor();
      // The folder choice never ends: the export stays running, with its cancel button.
      await page.evaluate(() => (window.__velmoraAnswers.begin_model_export = () => new Promise(() => {})));
      await exporting.getByRole("button", { name: "Export", exact: true }).click();
      await exporting.getByRole("button", { name: "Cancel export" }).waitFor();
      const fit = await exporting.evaluate((dialog) => {
        const box = dialog.getBoundingClientRect();
        // A button counts as shown when the page hits it at its centre: inside the window, not cut
        // off by the dialog's edge nor scrolled out of its view.
        const hit = (button) => {
          const at = button.getBoundingClientRect();
          return document.elementFromPoint(at.x + at.width / 2, at.y + at.height / 2)?.closest("button") === button;
        };
        const buttons = [...dialog.querySelectorAll(".export-actions button")];
        return {
          inside: box.top >= 0 && box.bottom <= innerHeight && box.left >= 0 && box.right <= innerWidth,
          shown: buttons.map((button) => [button.textContent, hit(button)]),
        };
      });
      assert.deepEqual(fit, { inside: true, shown: [["Cancel export", true], ["Exporting…", true]] });
    } finally {
      await browser.close();
    }
  });

  it("draws the welcome's and the hand-off dialog's buttons in the theme's look", async () => {
    const browser = await chromium.open({ welcome: true });
    try {
      await seeded(browser, { "velmora.agent-loadouts.v1": [nightOps] });
      await browser.context.route(`${site.origin}/velmora/studio-api/handoff`, (route) =>
        route.fulfill({ status: 503, contentType: "application/json", body: JSON.stringify({ error: "The studio is busy." }) }),
      );
      const page = await browser.page();
      // The colour checks hold animations still: the welcome closes without its closing motion.
      await page.emulateMedia({ reducedMotion: "reduce" });
      await page.goto(`${site.origin}/`);
      const welcome = page.getByRole("dialog", { name: "Your personal CS2 studio." });
      await welcome.waitFor();
      await expectThemedButtons(page, ".welcome-dialog", "Build a loadout");
      await welcome.getByRole("button", { name: "Close welcome" }).click();
      await welcome.waitFor({ state: "detached" });

      await loadoutsSection(page);
      await page.getByRole("button", { name: "Export loadout “Night Ops”" }).click();
      const dialog = page.getByRole("dialog", { name: "Continue in the desktop app" });
      await dialog.getByRole("button", { name: "Create a new link" }).waitFor();
      await expectThemedButtons(page, ".handoff-dialog");
    } finally {
      await browser.close();
    }
  });
});
