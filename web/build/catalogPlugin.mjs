// Vite plugin: puts the generated catalogue files and the item icons into dist/, and serves the
// sticker-number lists to the page as the module "virtual:velmora-sticker-lists".
import { copyFileSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { writeIcons } from "./icons.mjs";
import { stickerLists } from "./stickerLists.mjs";
import { catalogueTablesDir, itemDataPackage } from "./tables.mjs";

const LISTS_ID = "virtual:velmora-sticker-lists";
const RESOLVED_LISTS_ID = `\0${LISTS_ID}`;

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
        const catalog = JSON.parse(readFileSync(join(tables, "catalog.json"), "utf8"));
        const props = JSON.parse(readFileSync(join(tables, "local-props.json"), "utf8"));
        writeIcons(outDir, Array.isArray(catalog) ? catalog : [], props && typeof props === "object" ? props : {});
      },
    },
  };
}
