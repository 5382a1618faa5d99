// Shared pieces of the page tests: a loopback static server for dist/ and a fresh Chromium.
import { createServer } from "node:http";
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { agentFigureGlb } from "../../scripts/demo-assets/agentFigure.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
export const DIST = resolve(here, "../../dist");
const fakeBridgeSource = await readFile(join(here, "fakeBridge.js"), "utf8");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".json": "application/json",
  ".png": "image/png",
  ".webp": "image/webp",
};

// The pages' production policy, so that an inline script or a remote load fails the tests too.
const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "connect-src 'self' ipc: http://ipc.localhost data: blob:",
  "img-src 'self' data: blob:",
  "frame-src 'none'",
  "style-src 'self' 'unsafe-inline'",
  "worker-src 'self' blob:",
  "object-src 'none'",
  "script-src 'self'",
].join("; ");
/** A components index under which the server delivers every item of the built catalogue. */
export async function componentsForCatalogue() {
  const records = JSON.parse(await readFile(join(DIST, "catalog.json"), "utf8"));
  const localProps = JSON.parse(await readFile(join(DIST, "local-props.json"), "utf8"));
  const index = {
    version: 2, revision: "0123456789abcdef", agentLibrary: null, models: {}, weapons: {}, gloves: {}, agents: {}, viewmodels: {},
    agentPresets: { 0: { idle: "idle" } }, agentClips: {}, paints: {}, appearances: {}, props: {}, images: {},
  };
  for (const record of records) {
    const { id, defindex, paintindex, category } = record;
    if (defindex !== undefined && paintindex !== undefined) {
      const group = `${defindex}-0`;
      index.appearances[`${defindex}-${paintindex}`] = { legacy: false };
      index.models[group] = index.weapons[group] = index.viewmodels[group] = {};
      index.agentPresets[defindex] = { idle: "idle" };
      if (paintindex !== 0) index.paints[`${defindex}-${paintindex}`] = {};
      if (category === "gloves") index.gloves[defindex] = { world: "w.glb", viewmodel: "v.glb" };
    } else if (category === "agents") {
      index.agents[id] = { body: "body.glb" };
    } else {
      index.images[id] = "image.webp";
      if (localProps[id]?.model) index.props[id] = { model: "model.glb" };
    }
  }
  return Buffer.from(JSON.stringify(index));
}

// Files of the program's resource server that the browser edition reads from its own origin.
const SERVER_FILES = {
  "/velmora/catalog/v2/market-prices.json": join(here, "fixtures", "market-prices.json"),
  // The studio service's answer to the session refresh every browser page sends once started.
  "/velmora/studio-api/identity/session": Buffer.from(
    JSON.stringify({ profileId: "00000000-0000-4000-8000-000000000000", linked: false, browsers: 0, platform: "browser" }),
  ),
};
// The server tree is made from the built catalogue; without a build there is nothing to serve.
const components = await componentsForCatalogue().catch(() => null);
if (components) {
  SERVER_FILES["/velmora/catalog/v2/components.json"] = components;
  SERVER_FILES["/velmora/catalog/v1/status.json"] = Buffer.from(JSON.stringify({ version: 1 }));
}

/** Serves dist/ on 127.0.0.1 with an ephemeral port; `stop` closes it (the site goes offline). */
export async function serveDist({ serverFiles = SERVER_FILES } = {}) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const served = Object.hasOwn(serverFiles, path) ? serverFiles[path] : null;
    // A server file is a path on disk or the bytes themselves.
    if (Buffer.isBuffer(served)) {
      response.writeHead(200, { "Content-Type": "application/json", "Cache-Control": "no-cache" }).end(served);
      return;
    }
    const file = served ?? normalize(join(DIST, path === "/" ? "index.html" : path));
    if (!served && !file.startsWith(DIST)) {
      response.writeHead(403).end();
      return;
    }
    try {
      if (!(await stat(file)).isFile()) throw new Error("not a file");
      const body = await readFile(file);
      const headers = { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream", "Cache-Control": "no-cache" };
      if (extname(file) === ".html") headers["Content-Security-Policy"] = CONTENT_SECURITY_POLICY;
      response.writeHead(200, headers);
      response.end(body);
    } catch {
      response.writeHead(404, { "Content-Type": "text/plain" }).end("not found");
    }
  });
  // Idle connections stay open until stop(): a server closing one just as the browser reuses it
  // would show up as a failed load that has nothing to do with the page.
  server.keepAliveTimeout = 0;
  const sockets = new Set();
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    stop: () =>
      new Promise((done) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => done());
      }),
  };
}

const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--use-angle=swiftshader",
  "--disable-gpu-sandbox",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

// The welcome screen counts as seen, so that it does not cover the pages under test.
function markWelcomeSeen() {
  try {
    if (localStorage.getItem("velmora.welcome-revision") === null) localStorage.setItem("velmora.welcome-revision", "studio-1");
  } catch {
    // Pages without storage (about:blank) have no welcome screen either.
  }
}

/**
 * A Chromium with its own fresh profile; `close` removes the profile. The welcome screen counts as
 * seen unless `welcome` is set.
 */
export async function openBrowser({ viewport = { width: 1280, height: 800 }, welcome = false } = {}) {
  const profile = await mkdtemp(join(tmpdir(), "velmora-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    args: CHROMIUM_ARGS,
    headless: true,
    viewport,
  });
  if (!welcome) await context.addInitScript(markWelcomeSeen);
  return {
    context,
    // The profile opens with one blank tab; tests use it rather than paying for another.
    page: async () => context.pages()[0] ?? context.newPage(),
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/**
 * One Chromium for a whole test file: `open` gives a fresh context (storage, service workers and
 * permissions of its own) shaped like `openBrowser`'s answer.
 */
export async function launchChromium() {
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: CHROMIUM_ARGS, headless: true });
  return {
    open: async ({ viewport = { width: 1280, height: 800 }, welcome = false } = {}) => {
      const context = await browser.newContext({ viewport });
      if (!welcome) await context.addInitScript(markWelcomeSeen);
      return { context, page: async () => context.pages()[0] ?? context.newPage(), close: () => context.close() };
    },
    close: () => browser.close(),
  };
}

/** Makes every page of the context a desktop-edition page of the given window. */
export async function installFakeBridge(context, label, answers = {}) {
  await context.addInitScript(`(${fakeBridgeSource.trim().replace(/;$/, "")})(${JSON.stringify({ label, answers })});`);
}

/** Collects console errors and uncaught page errors. */
export function watchErrors(page) {
  const errors = [];
  page.on("console", (message) => {
    if (message.type() !== "error") return;
    // A failed load names no address in its text; the message's location does.
    const text = message.text();
    const address = text.startsWith("Failed to load resource") ? message.location()?.url : "";
    errors.push(address ? `${text} (${address})` : text);
  });
  page.on("pageerror", (error) => errors.push(String(error)));
  return errors;
}

/**
 * Records the frames the page's compositor shows from now on, as the user sees them; `stop` ends the
 * recording and answers them as PNG bytes, oldest first. The compositor hands over its next frame
 * once the last one is taken, so a frame that a slow page keeps on screen is always among them.
 */
export async function recordScreen(page) {
  const session = await page.context().newCDPSession(page);
  const frames = [];
  session.on("Page.screencastFrame", ({ data, sessionId }) => {
    frames.push(Buffer.from(data, "base64"));
    session.send("Page.screencastFrameAck", { sessionId }).catch(() => {});
  });
  await session.send("Page.startScreencast", { format: "png", everyNthFrame: 1 });
  return {
    count: () => frames.length,
    stop: async () => {
      await session.send("Page.stopScreencast");
      await session.detach();
      return frames;
    },
  };
}

export const calls = (page) => page.evaluate(() => window.__velmoraCalls.map((call) => ({ ...call })));

/**
 * Keeps every text that the page's toast shows, from now on. A toast stays 3.5 s; on a loaded
 * machine a poll for it can come after it went, while the record cannot miss it.
 */
export const recordToasts = (page) =>
  page.evaluate(() => {
    window.__toasts = [];
    new MutationObserver(() => {
      const text = document.querySelector(".toast")?.textContent ?? null;
      if (text !== null && text !== window.__toasts.at(-1)) window.__toasts.push(text);
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  });

/**
 * From now on, at each showing of the toast as it is inserted (before any frame of its fade) and on
 * every frame after: the shown `controls` (a selector) that its box covers, those the page does not
 * hit at their centre, and whether the page hits the toast at its own centre (it lies above what
 * is beneath it). The page keeps them as `window.__toastCover`.
 */
export const watchToastCover = (page, controls) =>
  page.evaluate((selector) => {
    window.__toastCover = [];
    const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    const centre = (box) => [box.x + box.width / 2, box.y + box.height / 2];
    const name = (element) => element.getAttribute("aria-label") ?? element.textContent.trim().slice(0, 24);
    const sample = () => {
      const toast = document.querySelector(".toast");
      if (!toast) return;
      const box = toast.getBoundingClientRect();
      const shown = [...document.querySelectorAll(selector)].filter((control) => control.checkVisibility());
      window.__toastCover.push({
        opacity: getComputedStyle(toast).opacity,
        covered: shown.filter((control) => overlaps(control.getBoundingClientRect(), box)).map(name),
        hidden: shown.filter((control) => !control.contains(document.elementFromPoint(...centre(control.getBoundingClientRect())))).map(name),
        above: toast.contains(document.elementFromPoint(...centre(box))),
      });
    };
    new MutationObserver(sample).observe(document.body, { childList: true, subtree: true });
    const everyFrame = () => {
      sample();
      requestAnimationFrame(everyFrame);
    };
    requestAnimationFrame(everyFrame);
  }, controls);

/** The frames since `watchToastCover` in which the toast covered a control or lay beneath what it covers. */
export async function toastCoverFaults(page) {
  // Through the toast's fade and after.
  await page.waitForFunction(() => window.__toastCover.some((frame) => frame.opacity === "1"), null, { timeout: 10_000 });
  const frames = await page.evaluate(() => window.__toastCover);
  return frames.filter((frame) => frame.covered.length > 0 || frame.hidden.length > 0 || !frame.above);
}

/** Waits until the toast has shown `text` since `recordToasts`; a timeout names the toasts it showed. */
export async function waitForToast(page, text, timeout) {
  try {
    await page.waitForFunction((wanted) => window.__toasts.includes(wanted), text, { timeout, polling: 250 });
  } catch (error) {
    const shown = await page.evaluate(() => window.__toasts).catch(() => "unknown");
    throw new Error(`no toast ${JSON.stringify(text)} within ${timeout} ms; the toasts shown: ${JSON.stringify(shown)}`, { cause: error });
  }
}

/**
 * Fake-bridge answers under which every agent is prepared from the local game files as the
 * generated figure with "ankle_L"/"ankle_R" feet and an "idle" clip; pass to `openStudio`.
 */
export async function agentFigureBridge() {
  return {
    answers: { prepare_local_agent: { ok: { key: "00112233445566ff-c4-00000000000000a1", model: "model", animations: { idle: "idle" } } } },
    raw: { read_local_model: [...(await agentFigureGlb())] },
  };
}
