// Measures the browser edition's first paint from a warm cache (service worker installed, shell
// cached) against a bare HTML page served by the same server in the same run, and the size of
// the shared chunk as it travels compressed. Run after a build: `npm run bench`.
import { readdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { brotliCompressSync, gzipSync } from "node:zlib";
import { DIST, openBrowser, serveDist } from "../tests/pages/harness.mjs";
import { median } from "./figures.mjs";

const RUNS = 15;

async function firstPaints(page, url) {
  const paints = [];
  for (let run = 0; run < RUNS; run += 1) {
    await page.goto(url);
    await page.waitForSelector("body > *");
    const paint = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const read = () => performance.getEntriesByName("first-contentful-paint")[0]?.startTime;
          const found = read();
          if (found !== undefined) return resolve(found);
          new PerformanceObserver(() => resolve(read())).observe({ type: "paint", buffered: true });
        }),
    );
    paints.push(paint);
  }
  return median(paints);
}

const baselineName = "bench-baseline.html";
await writeFile(join(DIST, baselineName), "<!doctype html><html><body><p>Velmora</p></body></html>");
const site = await serveDist();
const browser = await openBrowser();
try {
  const page = await browser.page();
  await page.goto(`${site.origin}/`);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.reload();
  const studio = await firstPaints(page, `${site.origin}/`);
  const baseline = await firstPaints(page, `${site.origin}/${baselineName}`);

  const assets = await readdir(join(DIST, "assets"));
  const themes = assets.find((name) => /^themes-.*\.js$/.test(name));
  const bytes = await readFile(join(DIST, "assets", themes));
  console.log(`first contentful paint, warm cache, median of ${RUNS}: studio ${studio.toFixed(1)} ms, bare page ${baseline.toFixed(1)} ms, ratio ${(studio / baseline).toFixed(2)}`);
  console.log(`${themes}: ${(bytes.length / 1000).toFixed(1)} kB raw, ${(gzipSync(bytes, { level: 9 }).length / 1000).toFixed(1)} kB gzip, ${(brotliCompressSync(bytes).length / 1000).toFixed(1)} kB brotli`);
} finally {
  await browser.close();
  await site.stop();
  const { rm } = await import("node:fs/promises");
  await rm(join(DIST, baselineName), { force: true });
}
