// Generates the item tables carried in the program, the front-end's catalogue files and the list
// of game resources the tables name, from the pinned @ianlucas/cs2-lib data.
//   node data/generate/main.mjs --out <folder>
import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { generate } from "./generate.mjs";

function parse_out(argv) {
  const at = argv.indexOf("--out");
  if (at < 0 || !argv[at + 1]) throw new Error("usage: main.mjs --out <folder>");
  return argv[at + 1];
}

// Each file goes in under a temporary name first, so an interrupted run never leaves a cut-off
// table behind that a later build would embed.
function write_all(out, files) {
  mkdirSync(out, { recursive: true });
  for (const [name, text] of Object.entries(files)) {
    const target = join(out, name);
    const staging = `${target}.${process.pid}.tmp`;
    writeFileSync(staging, text);
    renameSync(staging, target);
  }
}

try {
  write_all(parse_out(process.argv.slice(2)), await generate());
} catch (error) {
  console.error(`table generator: ${error.message}`);
  process.exit(1);
}
