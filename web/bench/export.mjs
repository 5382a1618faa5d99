// Speed of the export's accessory motion bake in headless Chromium with the fake bridge: a 10 s
// clip on a weapon carrying three swinging charms, sampled at 60 per second with the charms
// simulated at 120 steps per second (target: under 1 s, no main-thread task over 50 ms), beside
// the same clip sampled on a mixer alone in the same page.
// Run: `node bench/export.mjs` (builds the export test page into a temporary folder).
import { openViewerPage } from "../tests/pages/viewerPage.mjs";
import { fixed, median } from "./figures.mjs";

const PAGE = "/tests/pages/export/index.html";
const SECONDS = 10;
const RUNS = 3;

const viewer = await openViewerPage(PAGE, { ready: "__exportTest", viewport: { width: 480, height: 360 }, bridge: { label: "main" } });
try {
  const { page } = viewer;
  const runs = [];
  for (let run = 0; run < RUNS + 1; run++) {
    const result = await page.evaluate((seconds) => window.__exportTest.benchMotion(seconds), SECONDS);
    if (result.charms !== 3) throw new Error(`assembled ${result.charms} charms`);
    // The first run warms the page and is not counted.
    if (run > 0) runs.push(result);
  }
  const bakeMs = median(runs.map((run) => run.bake.ms));
  const mixerMs = median(runs.map((run) => run.mixerOnly.ms));
  const longest = Math.max(...runs.map((run) => run.bake.longestTaskMs));
  console.log(`bakeAccessoryMotion, ${SECONDS} s clip, three charms: ${fixed(bakeMs)} ms (runs ${runs.map((run) => fixed(run.bake.ms)).join(", ")}; target < 1000 ms)`);
  console.log(`  the clip alone on a mixer at 60 samples per second: ${fixed(mixerMs)} ms; bake / mixer = ${fixed(bakeMs / mixerMs)}`);
  console.log(`  longest main-thread task during the bake: ${longest > 0 ? `${fixed(longest)} ms` : "none over 50 ms"} (target: none over 50 ms)`);
} finally {
  await viewer.close();
}
