// Vite plugin: the browser edition's offline shell list. Every script, style sheet and font the
// build wrote, the brand images (the title bar shows the icon), the page and the catalogue, under a
// version named by the built files' contents, written as "studio-sw-files.js" for the service
// worker to import: a new build changes the worker's imported script, so browsers install it and
// it replaces the old build's cache.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const SHELL_LIST_FILE = "studio-sw-files.js";
const SHELL_ASSET = /^assets\/[^/]+\.(js|css|woff2)$/;
// The brand images: the carried SVGs come from the public folder, the PNGs are drawn by the build.
const BRAND_IMAGE = /^brand\/[^/]+\.(svg|png)$/;
// The catalogue files are copied in after the bundle is written; the worker reads them network-first.
const PAGE_FILES = ["index.html", "catalog.json", "local-props.json"];

export function velmoraOfflineShell() {
  let publicDir = "";
  return {
    name: "velmora-offline-shell",
    apply: "build",
    // After the page and the style sheets are in the bundle.
    enforce: "post",
    configResolved(config) {
      publicDir = config.publicDir;
    },
    generateBundle(_options, bundle) {
      const contents = new Map();
      for (const [name, file] of Object.entries(bundle)) {
        if (name === "index.html" || SHELL_ASSET.test(name) || BRAND_IMAGE.test(name)) contents.set(name, file.type === "chunk" ? file.code : file.source);
      }
      for (const name of publicDir ? readdirSync(join(publicDir, "brand")) : []) {
        if (BRAND_IMAGE.test(`brand/${name}`)) contents.set(`brand/${name}`, readFileSync(join(publicDir, "brand", name)));
      }
      const names = [...contents.keys()].sort();
      const hash = createHash("sha256");
      for (const name of names) hash.update(name).update(contents.get(name));
      const shell = { version: hash.digest("hex").slice(0, 16), files: [...PAGE_FILES, ...names.filter((name) => name !== "index.html")] };
      this.emitFile({ type: "asset", fileName: SHELL_LIST_FILE, source: `self.STUDIO_SHELL = ${JSON.stringify(shell)};\n` });
    },
  };
}
