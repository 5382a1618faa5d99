// Per-frame script time of five swinging charms (one with a liquid body) on the weapon of a moving
// agent whose hands and arms are colliders (target: median under 1 ms), in headless Chromium with
// the fake bridge; the same charms without the hand colliders in the same run are shown beside it.
// Run: `node bench/agentCharms.mjs` (builds the accessories test page into a temporary folder).
import { openViewerPage } from "../tests/pages/viewerPage.mjs";
import { median } from "./figures.mjs";

const PAGE = "/tests/pages/accessories/index.html";
const FRAMES = 600;
const RUNS = 3;

// The page sets the benchmark's global while loading, before its own.
const viewer = await openViewerPage(PAGE, { ready: "__accessoryTest", viewport: { width: 480, height: 360 }, bridge: { label: "main" } });
try {
  const { page } = viewer;
  // The charm props and their model come from the page's fake answers.
  await page.evaluate(() => window.__accessoryTest.serveStickers({}, {}));
  const hands = [];
  const bare = [];
  // Alternating runs; the first pair warms the page and is not counted.
  for (let run = 0; run < RUNS + 1; run++) {
    const withHands = await page.evaluate((frames) => window.__agentCharmBench.benchAgentCharmFrames(frames, true), FRAMES);
    const without = await page.evaluate((frames) => window.__agentCharmBench.benchAgentCharmFrames(frames, false), FRAMES);
    if (run === 0) continue;
    hands.push(withHands);
    bare.push(without);
  }
  const handsMs = median(hands.map((result) => result.medianMs));
  const bareMs = median(bare.map((result) => result.medianMs));
  const ms = (value) => value.toFixed(3);
  console.log(
    `per-frame update of five swinging charms (one liquid) on an agent's weapon with ${hands[0].colliders} hand and arm colliders: median ${ms(handsMs)} ms ` +
      `(runs ${hands.map((result) => ms(result.medianMs)).join(", ")}), slowest batch ${ms(Math.max(...hands.map((result) => result.maximumMs)))} ms a frame (first batches ${hands.map((result) => ms(result.firstBatchMs)).join(", ")}), ` +
      `${hands[0].contacts.toFixed(2)} contacts a frame (target: median < 1 ms)`,
  );
  console.log(
    `the same charms without the hand colliders: median ${ms(bareMs)} ms, ${bare[0].contacts.toFixed(2)} contacts a frame; ratio ${(handsMs / bareMs).toFixed(2)}`,
  );
} finally {
  await viewer.close();
}
