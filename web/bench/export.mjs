// Speed of the export's accessory motion bake in headless Chromium with the fake bridge: a 10 s
// clip on a weapon carrying three swinging charms, sampled at 60 per second with the charms
// simulated at 120 steps per second (target: under 1 s, no main-thread task over 50 ms), beside
// the same clip sampled on a mixer alone in the same page.
// The longest task is also read from a Chromium trace, with the time its thread actually ran: on a
// loaded machine a task's wall time can be mostly waiting for a processor.
// Run: `node bench/export.mjs` (builds the export test page into a temporary folder).
import { loadavg } from "node:os";
import { openViewerPage } from "../tests/pages/viewerPage.mjs";
import { fixed, median } from "./figures.mjs";

const PAGE = "/tests/pages/export/index.html";
const SECONDS = 10;
const RUNS = 3;

/** Runs `work` under a Chromium trace; the page's main-thread tasks with wall and thread time. */
async function tracedTasks(page, work) {
  const session = await page.context().newCDPSession(page);
  const events = [];
  session.on("Tracing.dataCollected", (message) => events.push(...message.value));
  const complete = new Promise((resolve) => session.once("Tracing.tracingComplete", resolve));
  await session.send("Tracing.start", { traceConfig: { includedCategories: ["devtools.timeline", "disabled-by-default-devtools.timeline"] } });
  const result = await work();
  await session.send("Tracing.end");
  await complete;
  await session.detach();
  const main = new Set(events.filter((event) => event.ph === "M" && event.name === "thread_name" && event.args?.name === "CrRendererMain").map((event) => `${event.pid}:${event.tid}`));
  const tasks = events
    .filter((event) => event.ph === "X" && event.name === "RunTask" && main.has(`${event.pid}:${event.tid}`))
    .map((event) => ({ wallMs: event.dur / 1000, threadMs: (event.tdur ?? 0) / 1000 }));
  return { result, tasks };
}

const viewer = await openViewerPage(PAGE, { ready: "__exportTest", viewport: { width: 480, height: 360 }, bridge: { label: "main" } });
try {
  const { page } = viewer;
  const runs = [];
  for (let run = 0; run < RUNS + 1; run++) {
    const { result, tasks } = await tracedTasks(page, () => page.evaluate((seconds) => window.__exportTest.benchMotion(seconds), SECONDS));
    if (result.charms !== 3) throw new Error(`assembled ${result.charms} charms`);
    const longest = tasks.reduce((top, task) => (task.wallMs > top.wallMs ? task : top), { wallMs: 0, threadMs: 0 });
    const longestThreadMs = Math.max(0, ...tasks.map((task) => task.threadMs));
    // The first run warms the page and is not counted.
    if (run > 0) runs.push({ ...result, longest, longestThreadMs });
  }
  const bakeMs = median(runs.map((run) => run.bake.ms));
  const mixerMs = median(runs.map((run) => run.mixerOnly.ms));
  const observed = Math.max(...runs.map((run) => run.bake.longestTaskMs));
  console.log(`load average ${loadavg().map((value) => value.toFixed(2)).join(" ")}`);
  console.log(`bakeAccessoryMotion, ${SECONDS} s clip, three charms: ${fixed(bakeMs)} ms (runs ${runs.map((run) => fixed(run.bake.ms)).join(", ")}; target < 1000 ms)`);
  console.log(`  the clip alone on a mixer at 60 samples per second: ${fixed(mixerMs)} ms; bake / mixer = ${fixed(bakeMs / mixerMs)}`);
  console.log(`  longest main-thread task during the bake: ${observed > 0 ? `${fixed(observed)} ms` : "none over 50 ms"} (target: none over 50 ms)`);
  console.log(
    `  traced, per run: longest task ${runs.map((run) => `${fixed(run.longest.wallMs)} ms wall (${fixed(run.longest.threadMs)} ms running)`).join(", ")}; most running time in one task ${runs.map((run) => `${fixed(run.longestThreadMs)} ms`).join(", ")}`,
  );
} finally {
  await viewer.close();
}
