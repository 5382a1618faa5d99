// Speed of the accessory assembly in headless Chromium (SwiftShader WebGL) with the fake bridge:
// five stickers and five charms assembled from warm answers on the inspect bench's ~30 MB weapon,
// against that weapon's bytes to first frame of the third-person view in the same run (target: at
// most 1×). Warm answers: the sticker and charm files are already prepared and answered (an uncounted
// first run); each counted run takes a freshly parsed weapon already drawn once and times the
// assembly, the charms' first frame step and the first frame that draws every accessory (up to its
// draw calls, as the peer's first frame is counted).
// Run: `node bench/accessoryAssembly.mjs` (builds the inspect test page into a temporary folder).
import { INSPECT_PAGE, openViewerPage } from "../tests/pages/viewerPage.mjs";
import { fixed, median } from "./figures.mjs";

const MEGABYTES = 30;
const RUNS = 3;

const viewer = await openViewerPage(INSPECT_PAGE, { ready: "__inspectBench", viewport: { width: 960, height: 640 }, bridge: { label: "main" } });
try {
  const { page } = viewer;
  const frame = await page.evaluate(([mb, runs]) => window.__inspectBench.benchFirstFrame(mb, runs), [MEGABYTES, RUNS]);
  const { assemblyMs, weaponReads } = await page.evaluate(([mb, runs]) => window.__inspectBench.benchAssembly(mb, runs), [MEGABYTES, RUNS]);
  const firstFrame = median(frame.roadMs);
  const assembly = median(assemblyMs);
  console.log(`model bytes: ${fixed(frame.bytes / 1024 / 1024)} MB; bytes to first frame: ${fixed(firstFrame)} ms (runs ${frame.roadMs.map(fixed).join(", ")})`);
  console.log(`five stickers and five charms from warm answers to their first frame: ${fixed(assembly)} ms (runs ${assemblyMs.map(fixed).join(", ")}); ratio ${fixed(assembly / firstFrame)} (target ≤ 1); reads of the weapon's file during the assembly: ${weaponReads}`);
} finally {
  await viewer.close();
}
