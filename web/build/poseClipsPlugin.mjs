// Vite plugin: serves the library's one-frame clip ids, written by the table generator, to the
// page as the module "virtual:velmora-pose-clips".
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { catalogueTablesDir } from "./tables.mjs";

const ID = "virtual:velmora-pose-clips";
const RESOLVED_ID = `\0${ID}`;

export function velmoraPoseClips(webRoot) {
  return {
    name: "velmora-pose-clips",
    resolveId(id) {
      return id === ID ? RESOLVED_ID : null;
    },
    load(id) {
      if (id !== RESOLVED_ID) return null;
      const ids = readFileSync(join(catalogueTablesDir(webRoot), "pose-clips.txt"), "utf8").split("\n").filter((line) => line !== "");
      return `export const poseClipIds = ${JSON.stringify(ids)};`;
    },
  };
}
