// Speed of the third-person view in headless Chromium (SwiftShader WebGL) with the fake bridge:
//   - a generated ~30 MB weapon GLB from the bridge's bytes to the first drawn frame of the view,
//     against the bare glTF parse of the same bytes in the same run (target: under 1.5 s);
//   - the model road alone (prepare, read, parse, fit) for the same bytes, and the fake bridge's
//     transfer of the bytes alone (part of both figures, not of the view's own work);
//   - draw calls during 1 s of idling after the first frame (on-demand rendering: 0);
//   - the same model opened again after its view went away (the user came back from another
//     page), mount to first drawn frame, against its first opening in the same run.
// Run: `node bench/inspect.mjs` (builds the inspect test page into a temporary folder).
import { INSPECT_PAGE, openViewerPage } from "../tests/pages/viewerPage.mjs";
import { fixed, median } from "./figures.mjs";

const MEGABYTES = 30;
const RUNS = 3;

const viewer = await openViewerPage(INSPECT_PAGE, { ready: "__inspectBench", viewport: { width: 960, height: 640 }, bridge: { label: "main" } });
try {
  const { page } = viewer;
  const road = [];
  const transfer = [];
  for (let run = 0; run < RUNS; run++) {
    transfer.push(await page.evaluate((mb) => window.__inspectBench.benchTransfer(mb), MEGABYTES));
    road.push(await page.evaluate((mb) => window.__inspectBench.benchRoad(mb), MEGABYTES));
  }
  const frame = await page.evaluate(([mb, runs]) => window.__inspectBench.benchFirstFrame(mb, runs), [MEGABYTES, RUNS]);
  const view = median(frame.roadMs);
  const parse = median(frame.parseMs);
  console.log(`model bytes: ${fixed(frame.bytes / 1024 / 1024)} MB`);
  console.log(`bytes to first frame: ${fixed(view)} ms (runs ${frame.roadMs.map(fixed).join(", ")}; target < 1500 ms); bare GLTFLoader.parse: ${fixed(parse)} ms; ratio ${fixed(view / parse)}`);
  console.log(`bytes to the view's "ready" report (last run; it may come after the first frame): ${fixed(frame.readyMs)} ms`);
  console.log(`model road alone (prepare, read, parse, fit): ${fixed(median(road))} ms; ratio to the bare parse ${fixed(median(road) / parse)}`);
  console.log(`the fake bridge's transfer of the bytes alone: ${fixed(median(transfer))} ms (in both figures above; the real shell's transport differs)`);
  console.log(`draw calls during 1 s idle after the first frame: ${frame.idleDraws}`);
  const reopen = await page.evaluate(([mb, runs]) => window.__inspectBench.benchReopen(mb, runs), [MEGABYTES, RUNS]);
  const first = median(reopen.firstMs);
  const again = median(reopen.reopenMs);
  console.log(
    `first open to first frame: ${fixed(first)} ms (runs ${reopen.firstMs.map(fixed).join(", ")}); reopen of the same model: ${fixed(again)} ms (runs ${reopen.reopenMs.map(fixed).join(", ")}); ratio ${fixed(again / first)}`,
  );
  console.log(`back-end calls of the last reopen: ${reopen.reopenCalls.length ? reopen.reopenCalls.join(", ") : "none"}`);
} finally {
  await viewer.close();
}
