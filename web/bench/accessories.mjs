// Speed of the native sticker material in headless Chromium (SwiftShader WebGL) with the fake bridge:
// a 2048 × 2048 sticker with glitter (images decoded straight and baked into colour and glitter maps
// in the bake worker) against createImageBitmap of the same colour PNG in the same run (target: at
// most 2×), and the longest main-thread task while it is built (target: none over 50 ms). The page's
// own bake (WebGL2 read-back, slices that yield), used where no worker runs, is shown beside it.
// Also the per-frame script time of five swinging charms (one with a liquid body) on a moving weapon
// (no hand colliders: agents do not carry charms yet).
// Image bytes reach the page as in the desktop program: a large raw answer arrives as one new
// buffer beside its response (the test bridge does what the shell does), not through the body.
// Run: `node bench/accessories.mjs` (builds the accessories test page into a temporary folder).
import { PNG } from "pngjs";
import { openViewerPage } from "../tests/pages/viewerPage.mjs";
import { fixed, median } from "./figures.mjs";

const PAGE = "/tests/pages/accessories/index.html";
const SIZE = 2048;
const RUNS = 3;
// The long-task observer reports only tasks over 50 ms.
const longestTask = (values) => (Math.max(...values) > 0 ? `${fixed(Math.max(...values))} ms` : "no task over 50 ms");

/** A noisy RGBA image, so that the PNG does not compress to nothing. */
function image(seed, alpha) {
  const png = new PNG({ width: SIZE, height: SIZE, colorType: 6 });
  let state = seed;
  for (let i = 0; i < SIZE * SIZE; i++) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    const x = i % SIZE;
    const y = Math.floor(i / SIZE);
    png.data[i * 4] = (x * 255) / SIZE;
    png.data[i * 4 + 1] = (y * 255) / SIZE;
    png.data[i * 4 + 2] = state >>> 24;
    png.data[i * 4 + 3] = alpha ? (state >>> 16) & 255 : 255;
  }
  return PNG.sync.write(png, { colorType: 6, deflateLevel: 1 }).toString("base64");
}

const files = { "color.png": image(1, true), "glitter-normal.png": image(2, true), "glitter-mask.png": image(3, false) };
const sticker = {
  params: { g_bGlitterSticker0: "1", g_vColorTintSticker0: "1 0.9 0.8", g_flTintSaturateSticker0: "0.8" },
  images: { color: "color.png", glitterNormal: "glitter-normal.png", glitterMask: "glitter-mask.png" },
};

const viewer = await openViewerPage(PAGE, { ready: "__accessoryTest", viewport: { width: 480, height: 360 }, bridge: { label: "main" } });
try {
  const { page } = viewer;
  await page.evaluate(([stickers, images]) => window.__accessoryTest.serveStickers(stickers, images), [{ "sticker-1": sticker }, files]);
  const decode = [];
  const native = [];
  const longest = [];
  const onPage = [];
  const onPageLongest = [];
  for (let run = 0; run < RUNS + 1; run++) {
    const decodeMs = await page.evaluate((images) => window.__accessoryTest.benchDecode("color.png", images), files);
    const result = await page.evaluate(() => window.__accessoryTest.benchNative("sticker-1"));
    const paged = await page.evaluate(() => window.__accessoryTest.benchNative("sticker-1", true));
    // The first run warms the page (worker start, shader of the read-back, code paths) and is not counted.
    if (run === 0) continue;
    decode.push(decodeMs);
    native.push(result.ms);
    longest.push(result.longestTaskMs);
    onPage.push(paged.ms);
    onPageLongest.push(paged.longestTaskMs);
  }
  const transport = await page.evaluate((assets) => window.__accessoryTest.benchTransport(assets), Object.keys(files));
  const steps = await page.evaluate((images) => window.__accessoryTest.benchSteps("color.png", images), files);
  const nativeMs = median(native);
  const decodeMs = median(decode);
  console.log(`native sticker material (${SIZE}×${SIZE}, colour bake and glitter maps, decoded and baked in the worker): ${fixed(nativeMs)} ms (runs ${native.map(fixed).join(", ")})`);
  console.log(`createImageBitmap of the same colour PNG: ${fixed(decodeMs)} ms; ratio ${fixed(nativeMs / decodeMs)} (target ≤ 2)`);
  console.log(`longest main-thread task while building in the worker: ${longestTask(longest)} (target ≤ 50 ms)`);
  console.log(`of which the bridge's hand-over of the three images alone (one copy into a new buffer beside the response, as the shell does): ${fixed(transport.ms)} ms, longest task: ${longestTask([transport.longestTaskMs])}`);
  console.log(`the same material baked on the page (no worker): ${fixed(median(onPage))} ms, ratio ${fixed(median(onPage) / decodeMs)}, longest task: ${longestTask(onPageLongest)}`);
  console.log(`one image's steps: decode ${fixed(steps.decodeMs)} ms, WebGL2 read-back ${fixed(steps.readBackMs)} ms, colour bake ${fixed(steps.bakeMs)} ms`);
  const charms = await page.evaluate(() => window.__accessoryTest.benchCharmFrames(600));
  console.log(`per-frame update of five swinging charms (one liquid) on a moving weapon: median ${charms.medianMs.toFixed(3)} ms, maximum ${fixed(charms.maximumMs)} ms (target: median < 1 ms)`);
} finally {
  await viewer.close();
}
