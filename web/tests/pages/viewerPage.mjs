// Builds the viewer test pages (Vite entries used only by tests and benches, never part of dist/)
// into a temporary folder, serves them with the demo assets on a loopback port and opens one in
// Chromium.
import react from "@vitejs/plugin-react";
import { createServer } from "node:http";
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { serverHostDefines } from "../../build/serverHosts.mjs";
import { velmoraPoseClips } from "../../build/poseClipsPlugin.mjs";
import { demoAssetsPlugin } from "../../scripts/demo-assets/index.mjs";
import { installFakeBridge, openBrowser, watchErrors } from "./harness.mjs";

const webRoot = resolve(fileURLToPath(new URL(".", import.meta.url)), "../..");
export const VIEWER_PAGE = "/tests/pages/viewer/index.html";
export const INSPECT_PAGE = "/tests/pages/inspect/index.html";
export const ANIMATION_PAGE = "/tests/pages/animation/index.html";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".png": "image/png",
  ".glb": "model/gltf-binary",
};

/** Builds the given test pages (by default the viewer page) into one temporary folder. */
export async function buildViewerPage(pages = [VIEWER_PAGE]) {
  const outDir = await mkdtemp(join(tmpdir(), "velmora-viewer-page-"));
  await build({
    configFile: false,
    root: webRoot,
    logLevel: "error",
    define: serverHostDefines(),
    plugins: [react(), demoAssetsPlugin(), velmoraPoseClips(webRoot)],
    build: {
      outDir,
      emptyOutDir: true,
      target: "es2022",
      chunkSizeWarningLimit: 4096,
      rolldownOptions: { input: Object.fromEntries(pages.map((page, i) => [`page${i}`, resolve(webRoot, `.${page}`)])) },
    },
  });
  return { outDir, remove: () => rm(outDir, { recursive: true, force: true }) };
}

export async function serveFolder(root) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const file = normalize(join(root, path));
    if (!file.startsWith(root)) return response.writeHead(403).end();
    try {
      if (!(await stat(file)).isFile()) throw new Error("not a file");
      response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
      response.end(await readFile(file));
    } catch {
      response.writeHead(404, { "Content-Type": "text/plain" }).end("not found");
    }
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { origin: `http://127.0.0.1:${server.address().port}`, stop: () => new Promise((done) => server.close(() => done())) };
}

/**
 * Builds the test page at `path`, serves it and opens it in one fresh Chromium (one per test file
 * or bench), then waits until the page has set its `ready` window global. `bridge` ({ label,
 * answers }) makes it a desktop-edition page; `files` (path → bytes) are put into the built folder
 * before it is served. `load` visits the page again and waits for it; with `load: false` the first
 * visit is left to the caller too. `close` stops the browser and the server and removes the build.
 */
export async function openViewerPage(path, { ready, viewport, bridge, files = {}, load = true } = {}) {
  const built = await buildViewerPage([path]);
  let site;
  let browser;
  const close = async () => {
    await browser?.close();
    await site?.stop();
    await built.remove();
  };
  try {
    for (const [name, bytes] of Object.entries(files)) {
      const file = join(built.outDir, name);
      await mkdir(dirname(file), { recursive: true });
      await writeFile(file, bytes);
    }
    site = await serveFolder(built.outDir);
    browser = await openBrowser({ viewport });
    if (bridge) await installFakeBridge(browser.context, bridge.label, bridge.answers);
    const page = await browser.page();
    const errors = watchErrors(page);
    const visit = async () => {
      await page.goto(`${site.origin}${path}`);
      await page.waitForFunction((name) => window[name] !== undefined, ready);
    };
    if (load) await visit();
    return { browser, page, errors, load: visit, close };
  } catch (error) {
    await close();
    throw error;
  }
}
