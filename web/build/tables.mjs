// Finds the generated files the front-end takes ("catalog.json", "local-props.json" and the pose
// list "pose-clips.txt") for the front-end build:
// a folder named by VELMORA_TABLES_DIR, else the table generator in data/ run into .generated/.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, statSync } from "node:fs";
import { join, resolve } from "node:path";

const NEEDED = ["catalog.json", "local-props.json", "pose-clips.txt"];

function newestInput(dataDir) {
  const generator = join(dataDir, "generate");
  const inputs = readdirSync(generator).map((name) => join(generator, name));
  inputs.push(join(dataDir, "package-lock.json"));
  return Math.max(...inputs.filter((path) => existsSync(path)).map((path) => statSync(path).mtimeMs));
}

export function catalogueTablesDir(webRoot) {
  const named = process.env.VELMORA_TABLES_DIR;
  if (named) {
    if (NEEDED.every((name) => existsSync(join(named, name)))) return named;
    throw new Error(`VELMORA_TABLES_DIR (${named}) lacks one of ${NEEDED.join(", ")}`);
  }
  const dataDir = resolve(webRoot, "../data");
  if (!existsSync(join(dataDir, "generate", "main.mjs"))) {
    throw new Error("the catalogue files need the table generator in data/ or VELMORA_TABLES_DIR");
  }
  const out = resolve(webRoot, ".generated/tables");
  const outputs = NEEDED.map((name) => join(out, name));
  const stale = outputs.some((path) => !existsSync(path)) || Math.min(...outputs.map((path) => statSync(path).mtimeMs)) < newestInput(dataDir);
  if (stale) {
    execFileSync(process.execPath, [join(dataDir, "generate", "main.mjs"), "--out", out], { cwd: resolve(dataDir, ".."), stdio: ["ignore", "ignore", "inherit"] });
  }
  return out;
}

/** The folder of the item data package the generator reads, when data/ has it installed. */
export function itemDataPackage(webRoot) {
  const path = resolve(webRoot, "../data/node_modules/@ianlucas/cs2-lib/package.json");
  return existsSync(path) ? resolve(path, "..") : null;
}
