// Vite plugin: the browser edition's offline shell list. Every script, style sheet and font the
// build wrote, the page and the catalogue, under a version named by the built files' contents,
// written as "studio-sw-files.js" for the service worker to import: a new build changes the
// worker's imported script, so browsers install it and it replaces the old build's cache.
import { createHash } from "node:crypto";

const SHELL_LIST_FILE = "studio-sw-files.js";
const SHELL_ASSET = /^assets\/[^/]+\.(js|css|woff2)$/;
// The catalogue files are copied in after the bundle is written; the worker reads them network-first.
const PAGE_FILES = ["index.html", "catalog.json", "local-props.json"];

export function velmoraOfflineShell() {
  return {
    name: "velmora-offline-shell",
    apply: "build",
    // After the page and the style sheets are in the bundle.
    enforce: "post",
    generateBundle(_options, bundle) {
      const assets = Object.keys(bundle).filter((name) => SHELL_ASSET.test(name)).sort();
      const hash = createHash("sha256");
      for (const name of ["index.html", ...assets]) {
        const file = bundle[name];
        hash.update(name).update(file.type === "chunk" ? file.code : file.source);
      }
      const shell = { version: hash.digest("hex").slice(0, 16), files: [...PAGE_FILES, ...assets] };
      this.emitFile({ type: "asset", fileName: SHELL_LIST_FILE, source: `self.STUDIO_SHELL = ${JSON.stringify(shell)};\n` });
    },
  };
}
