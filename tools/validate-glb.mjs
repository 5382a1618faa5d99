// Validates GLB files with the Khronos glTF validator; external images are read from the GLB's folder.
// Usage: node tools/validate-glb.mjs FILE.glb...  Prints each file's errors, warnings and infos (such
// as UNUSED_OBJECT); exit 1 on any error.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import validator from 'gltf-validator';

let failed = false;
for (const file of process.argv.slice(2)) {
  const folder = path.dirname(file);
  const report = await validator.validateBytes(new Uint8Array(await readFile(file)), {
    uri: path.basename(file),
    externalResourceFunction: (uri) => readFile(path.join(folder, decodeURIComponent(uri))).then((b) => new Uint8Array(b)),
  });
  const errors = report.issues.messages.filter((m) => m.severity === 0);
  console.log(`${file}: ${report.issues.numErrors} errors, ${report.issues.numWarnings} warnings`);
  for (const m of report.issues.messages.filter((m) => m.severity <= 2)) console.log(`  ${m.code} ${m.pointer ?? ''} ${m.message}`);
  if (errors.length > 0) failed = true;
}
process.exit(failed ? 1 : 0);
