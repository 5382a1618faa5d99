// Narrowing the full catalogue to a server's components index in Chromium, against its peer: a
// JSON.parse of the same index text in the same page and run. Both use the full generated
// catalogue and an index that lists every item of it.
// Run after a build: `npm run build && node bench/server-catalogue.mjs`.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { DIST, componentsForCatalogue } from "../tests/pages/harness.mjs";
import { openViewerPage } from "../tests/pages/viewerPage.mjs";

const PAGE = "/tests/pages/store/index.html";
const RUNS = 25;

const viewer = await openViewerPage(PAGE, { ready: "__narrowing" });
try {
  const indexText = (await componentsForCatalogue()).toString("utf8");
  const records = JSON.parse(await readFile(join(DIST, "catalog.json"), "utf8"));
  const props = JSON.parse(await readFile(join(DIST, "local-props.json"), "utf8"));
  const { page } = viewer;
  const result = await page.evaluate(
    ({ indexText, records, props, runs }) => {
      const { isComponentsIndex, narrowCatalogue, prepareCatalog } = window.__narrowing;
      const items = prepareCatalog(records, props);
      const index = JSON.parse(indexText);
      const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
      const parse = [];
      const narrow = [];
      let kept = 0;
      for (let run = 0; run < runs; run += 1) {
        let start = performance.now();
        JSON.parse(indexText);
        parse.push(performance.now() - start);
        start = performance.now();
        if (!isComponentsIndex(index)) throw new Error("bad index");
        kept = narrowCatalogue(items, index).length;
        narrow.push(performance.now() - start);
      }
      return { items: items.length, kept, indexBytes: indexText.length, parse: median(parse), narrow: median(narrow) };
    },
    { indexText, records, props, runs: RUNS },
  );
  console.log(`server catalogue: ${result.items} items, ${result.kept} available, index ${(result.indexBytes / 1024).toFixed(0)} KiB`);
  console.log(`  narrowing ${result.narrow.toFixed(2)} ms, JSON.parse of the index ${result.parse.toFixed(2)} ms, ratio ${(result.narrow / result.parse).toFixed(2)} (target at most 1.00)`);
} finally {
  await viewer.close();
}
