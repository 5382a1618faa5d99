// Vite plugin: puts the generated catalogue files and the item icons into dist/, and serves the
// sticker-number lists to the page as the module "virtual:velmora-sticker-lists".
import { copyFileSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { writeIcons } from "./icons.mjs";
import { stickerLists } from "./stickerLists.mjs";
import { catalogueTablesDir, itemDataPackage } from "./tables.mjs";

const LISTS_ID = "virtual:velmora-sticker-lists";
const RESOLVED_LISTS_ID = `\0${LISTS_ID}`;

const LICENCE_FILES = ["LICENSE", "LICENSE.txt", "License.txt", "LICENSE.md", "license"];

/** The item data's licence notice: the package's own licence text, or its name and licence when
 *  the tables came from elsewhere (VELMORA_TABLES_DIR) and the package is not installed. */
function catalogueLicence(packageDir) {
  const heading = "The item names, indexes and rarities of catalog.json come from the npm package @ianlucas/cs2-lib.\n\n";
  const file = packageDir && LICENCE_FILES.map((name) => join(packageDir, name)).find((path) => existsSync(path));
  return heading + (file ? readFileSync(file, "utf8") : "Licence: MIT (https://www.npmjs.com/package/@ianlucas/cs2-lib)\n");
}

export function velmoraCatalogue(webRoot) {
  let outDir = join(webRoot, "dist");
  return {
    name: "velmora-catalogue",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    resolveId(id) {
      return id === LISTS_ID ? RESOLVED_LISTS_ID : null;
    },
    async load(id) {
      if (id !== RESOLVED_LISTS_ID) return null;
      const lists = await stickerLists(itemDataPackage(webRoot));
      return Object.entries(lists).map(([name, numbers]) => `export const ${name} = ${JSON.stringify(numbers)};`).join("\n");
    },
    writeBundle: {
      sequential: true,
      handler() {
        const tables = catalogueTablesDir(webRoot);
        for (const name of ["catalog.json", "local-props.json"]) copyFileSync(join(tables, name), join(outDir, name));
        writeFileSync(join(outDir, "catalog-license.txt"), catalogueLicence(itemDataPackage(webRoot)));
        const catalog = JSON.parse(readFileSync(join(tables, "catalog.json"), "utf8"));
        const props = JSON.parse(readFileSync(join(tables, "local-props.json"), "utf8"));
        writeIcons(outDir, Array.isArray(catalog) ? catalog : [], props && typeof props === "object" ? props : {});
      },
    },
  };
}
