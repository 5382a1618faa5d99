// Builds the viewer test page (a Vite entry used only by tests, never part of dist/) into a
// temporary folder and serves it with the demo assets on a loopback port.
import react from "@vitejs/plugin-react";
import { createServer } from "node:http";
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { serverHostDefines } from "../../build/serverHosts.mjs";
import { velmoraPoseClips } from "../../build/poseClipsPlugin.mjs";
import { demoAssetsPlugin } from "../../scripts/demo-assets/index.mjs";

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
