// Catalogue speed in Chromium with the full generated catalogue: loading (requests, parse, merge,
// order) against a bare fetch-and-parse of the same two files in the same page, and the time from
// a search keystroke to the filtered, rendered grid against one 60 Hz frame. Run after a build:
// `npm run build && node bench/catalog.mjs`.
import { openBrowser, serveDist } from "../tests/pages/harness.mjs";

const RUNS = 7;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const FRAME_MS = 1000 / 60;

const site = await serveDist();
const browser = await openBrowser();
try {
  const page = await browser.page();
  const loads = [];
  const prepares = [];
  const bare = [];
  for (let run = 0; run < RUNS; run += 1) {
    await page.goto(`${site.origin}/`);
    await page.waitForFunction(() => performance.getEntriesByName("velmora:catalog-load").length > 0, null, { timeout: 60_000 });
    await page.waitForTimeout(3000); // let the idle-time search texts finish
    loads.push(await page.evaluate(() => performance.getEntriesByName("velmora:catalog-load")[0].duration));
    prepares.push(await page.evaluate(() => performance.getEntriesByName("velmora:catalog-prepare")[0].duration));
    bare.push(
      await page.evaluate(async () => {
        const start = performance.now();
        await Promise.all(["local-props.json", "catalog.json"].map((name) => fetch(name).then((answer) => answer.json())));
        return performance.now() - start;
      }),
    );
  }
  console.log(`catalogue load, median of ${RUNS}: ${median(loads).toFixed(1)} ms (merge and order ${median(prepares).toFixed(1)} ms); bare fetch and parse ${median(bare).toFixed(1)} ms; ratio ${(median(loads) / median(bare)).toFixed(2)}`);

  // Each keystroke: time until the grid has been rendered for the new query (the results area
  // names the query it shows).
  const keystrokes = await page.evaluate(async () => {
    const input = document.querySelector('input[aria-label="Search items"]');
    const results = document.querySelector(".catalog-results");
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    const times = [];
    let typed = "";
    for (const letter of "ak-47 redline phase gamma doppler") {
      typed += letter;
      const start = performance.now();
      setValue.call(input, typed);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await new Promise((resolve) => {
        const check = () => (results.dataset.query === typed ? resolve() : setTimeout(check, 0));
        check();
      });
      times.push(performance.now() - start);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return times;
  });
  if (process.env.VERBOSE) console.log(keystrokes.map((time) => time.toFixed(1)).join(" "));
  const sorted = [...keystrokes].sort((a, b) => a - b);
  console.log(`search keystroke to rendered grid over ${keystrokes.length} keys: median ${median(keystrokes).toFixed(1)} ms, worst ${sorted.at(-1).toFixed(1)} ms; ratio of median to a ${FRAME_MS.toFixed(1)} ms frame ${(median(keystrokes) / FRAME_MS).toFixed(2)}`);
} finally {
  await browser.close();
  await site.stop();
}
