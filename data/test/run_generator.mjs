// Runs the generator as the build does, into a fresh temporary folder, and reads what it wrote.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const data_dir = join(dirname(fileURLToPath(import.meta.url)), "..");

export function run_generator() {
  const out = mkdtempSync(join(tmpdir(), "velmora-tables-"));
  try {
    execFileSync(process.execPath, [join(data_dir, "generate", "main.mjs"), "--out", out], { stdio: "pipe" });
    const files = {};
    for (const name of readdirSync(out).sort()) files[name] = readFileSync(join(out, name));
    return files;
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

export function parse(files, name) {
  return JSON.parse(files[name].toString("utf8"));
}
