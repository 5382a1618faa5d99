// Speed of the accessory assembly in headless Chromium (SwiftShader WebGL) with the fake bridge:
// five stickers and five charms assembled from warm answers on the inspect bench's ~30 MB weapon,
// against that weapon's bytes to first frame of the third-person view in the same run (target: at
// most 1×).
// Run: `node bench/accessoryAssembly.mjs` (builds the inspect test page into a temporary folder).
import { installFakeBridge, openBrowser } from "../tests/pages/harness.mjs";
import { INSPECT_PAGE, buildViewerPage, serveFolder } from "../tests/pages/viewerPage.mjs";

const MEGABYTES = 30;
const RUNS = 3;
const fixed = (value) => Number(value.toFixed(1));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const built = await buildViewerPage([INSPECT_PAGE]);
const site = await serveFolder(built.outDir);
const browser = await openBrowser({ viewport: { width: 960, height: 640 } });
try {
  await installFakeBridge(browser.context, "main");
  const page = await browser.page();
  await page.goto(`${site.origin}${INSPECT_PAGE}`);
  await page.waitForFunction(() => window.__inspectBench !== undefined);
  const frame = await page.evaluate(([mb, runs]) => window.__inspectBench.benchFirstFrame(mb, runs), [MEGABYTES, RUNS]);
  const { assemblyMs } = await page.evaluate(([mb, runs]) => window.__inspectBench.benchAssembly(mb, runs), [MEGABYTES, RUNS]);
  const firstFrame = median(frame.roadMs);
  const assembly = median(assemblyMs);
  console.log(`model bytes: ${fixed(frame.bytes / 1024 / 1024)} MB; bytes to first frame: ${fixed(firstFrame)} ms (runs ${frame.roadMs.map(fixed).join(", ")})`);
  console.log(`five stickers and five charms assembled from warm answers: ${fixed(assembly)} ms (runs ${assemblyMs.map(fixed).join(", ")}); ratio ${fixed(assembly / firstFrame)} (target ≤ 1)`);
} finally {
  await browser.close();
  await site.stop();
  await built.remove();
}
