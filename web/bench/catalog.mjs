// Catalogue speed in Chromium with the full generated catalogue, one run, peers measured alongside:
// - load: request to ready (with the fetch), the page's own share after the bytes arrived (parse,
//   merge and order), and navigation start to ready; peer: a bare fetch and parse of the same two
//   files in the same page once it is idle;
// - search: from a typed letter to the filtered, rendered and laid-out grid, for the first keystroke
//   after the catalogue shows and for every keystroke of realistic queries, typed at about 8 keys
//   per second; compared with one 60 Hz frame and with the fetch-and-parse peer. The keystroke
//   builds the cards in view; the time until the whole page of cards is built is shown beside it.
// Run after a build: `npm run build && node bench/catalog.mjs` (VERBOSE=1 prints every keystroke).
import { openBrowser, serveDist } from "../tests/pages/harness.mjs";

const RUNS = 7;
const QUERIES = ["ak-47 redline", "ёлка", "gamma doppler"];
const KEY_GAP_MS = 120;
const FIRST_KEY_AFTER_MS = 1000;
const FRAME_MS = 1000 / 60;

const percentile = (values, share) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
};
const median = (values) => percentile(values, 0.5);
const ms = (value) => `${value.toFixed(1)} ms`;
const ratio = (value, peer) => (value / peer).toFixed(2);

async function measureLoad(page, origin) {
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => performance.getEntriesByName("velmora:catalog-load").length > 0, null, { timeout: 120_000 });
  return page.evaluate(() => {
    const entry = (name) => performance.getEntriesByName(name)[0] ?? { duration: Number.NaN };
    const load = entry("velmora:catalog-load");
    return {
      load: load.duration,
      fetch: entry("velmora:catalog-fetch").duration,
      parse: entry("velmora:catalog-parse").duration,
      prepare: entry("velmora:catalog-prepare").duration,
      fromNavigation: load.startTime + load.duration,
    };
  });
}

// Types each query letter by letter into the search field; one time per keystroke: from the input
// event to the results area showing that text, with style and layout done.
function typeQueries(page, queries, gap) {
  return page.evaluate(
    async ({ queries, gap }) => {
      const input = document.querySelector('input[aria-label="Search items"]');
      const results = document.querySelector(".catalog-results");
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      const shown = (text) =>
        new Promise((resolve) => {
          if (results.dataset.query === text) return resolve();
          const watch = new MutationObserver(() => {
            if (results.dataset.query !== text) return;
            watch.disconnect();
            resolve();
          });
          watch.observe(results, { attributes: true, attributeFilter: ["data-query"] });
        });
      const cardCount = () => results.querySelectorAll(".catalog-grid > .item-card").length;
      const pageCount = () => Math.min(48, Number(document.querySelector(".catalog-count").textContent.split(" ")[0].replace(/\D/g, "")));
      const complete = () =>
        new Promise((resolve) => {
          if (cardCount() === pageCount()) return resolve();
          const watch = new MutationObserver(() => {
            if (cardCount() !== pageCount()) return;
            watch.disconnect();
            resolve();
          });
          watch.observe(results, { childList: true, subtree: true });
        });
      const type = async (text) => {
        const start = performance.now();
        setValue.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        await shown(text);
        void results.offsetHeight;
        const inView = performance.now() - start;
        await complete();
        void results.offsetHeight;
        return [inView, performance.now() - start];
      };
      const pause = (time) => new Promise((resolve) => setTimeout(resolve, time));
      const times = [];
      for (const query of queries) {
        for (let length = 1; length <= query.length; length += 1) {
          times.push(await type(query.slice(0, length)));
          await pause(gap);
        }
        await type("");
        await pause(gap * 4);
      }
      return times;
    },
    { queries, gap },
  );
}

async function bareFetchAndParse(page) {
  return page.evaluate(async () => {
    const start = performance.now();
    await Promise.all(["local-props.json", "catalog.json"].map((name) => fetch(name).then((answer) => answer.json())));
    return performance.now() - start;
  });
}

const site = await serveDist();
const browser = await openBrowser();
try {
  const page = await browser.page();
  const loads = [];
  const peers = [];
  const firstKeys = [];
  const keys = [];
  const wholePages = [];
  for (let run = 0; run < RUNS; run += 1) {
    loads.push(await measureLoad(page, site.origin));
    await page.waitForTimeout(FIRST_KEY_AFTER_MS);
    const times = await typeQueries(page, QUERIES, KEY_GAP_MS);
    if (process.env.VERBOSE) console.log(times.map(([time]) => time.toFixed(1)).join(" "));
    firstKeys.push(times[0][0]);
    keys.push(...times.slice(1).map(([time]) => time));
    wholePages.push(...times.map(([, time]) => time));
    peers.push(await bareFetchAndParse(page));
  }

  const load = median(loads.map((entry) => entry.load));
  const own = median(loads.map((entry) => entry.parse + entry.prepare));
  const fetchOnly = median(loads.map((entry) => entry.fetch));
  const prepare = median(loads.map((entry) => entry.prepare));
  const parse = median(loads.map((entry) => entry.parse));
  const navigation = median(loads.map((entry) => entry.fromNavigation));
  const peer = median(peers);
  console.log(`catalogue load, median of ${RUNS} page loads:`);
  console.log(`  request to ready ${ms(load)} (transfer ${ms(fetchOnly)}, parse ${ms(parse)}, merge and order ${ms(prepare)}); without the transfer ${ms(own)}`);
  console.log(`  navigation start to ready ${ms(navigation)}`);
  console.log(`  peer, bare fetch and parse of the same files: ${ms(peer)}; load/peer ${ratio(load, peer)}, load without transfer/peer ${ratio(own, peer)}`);

  const first = median(firstKeys);
  const p50 = percentile(keys, 0.5);
  const p95 = percentile(keys, 0.95);
  const worst = Math.max(...keys, ...firstKeys);
  console.log(`search keystroke to laid-out grid, queries ${QUERIES.map((query) => `"${query}"`).join(", ")}, ${RUNS} runs, ${keys.length + firstKeys.length} keys:`);
  console.log(`  first keystroke after load: median ${ms(first)}, worst ${ms(Math.max(...firstKeys))}`);
  console.log(`  every other keystroke: p50 ${ms(p50)}, p95 ${ms(p95)}, max ${ms(worst)}`);
  console.log(`  until the whole page of cards is built (after later frames): p50 ${ms(percentile(wholePages, 0.5))}, p95 ${ms(percentile(wholePages, 0.95))}, max ${ms(Math.max(...wholePages))}`);
  console.log(`  ratios to a ${ms(FRAME_MS)} frame: first ${ratio(first, FRAME_MS)}, p50 ${ratio(p50, FRAME_MS)}, p95 ${ratio(p95, FRAME_MS)}; to the fetch-and-parse peer: first ${ratio(first, peer)}, p95 ${ratio(p95, peer)}`);
} finally {
  await browser.close();
  await site.stop();
}
