// Speed of the 3D view's materials in headless Chromium (SwiftShader WebGL), each figure next to
// a peer measured in the same run:
//   - reading a 1 MB finish material text, against JSON.parse of the same name/value pairs;
//   - a Custom Paint recipe to "painted" with five 2048 px textures, against decoding them alone;
//   - building the studio environment map, against one sine per texel channel of the same buffer.
// Run: `node bench/materials.mjs` (builds the viewer test page into a temporary folder).
import { encodeImage, fractalNoise } from "../scripts/demo-assets/images.mjs";
import { VIEWER_PAGE, openViewerPage } from "../tests/pages/viewerPage.mjs";

const SIDE = 2048;
const fixed = (value) => Number(value.toFixed(2));

const images = {
  art: (u, v) => [u, v, fractalNoise(u, v, 8, 3, 1), 1],
  masks: (u) => [u < 0.5 ? 1 : 0, 0, 0, 1],
  wear: (u, v) => {
    const n = fractalNoise(u, v, 16, 4, 2);
    return [n, n, n, 1];
  },
  rough: () => [0.5, 0.5, 0.5, 1],
  ao: (u, v) => [0.8, 0.8, 0.8, fractalNoise(u, v, 8, 2, 3)],
};
const files = {};
const assets = {};
for (const [name, texel] of Object.entries(images)) {
  files[`bench/${name}.png`] = encodeImage(SIDE, texel);
  assets[name] = `/bench/${name}.png`;
}

const viewer = await openViewerPage(VIEWER_PAGE, { ready: "__viewerBench", files });
try {
  const { page } = viewer;
  const parse = await page.evaluate(() => window.__viewerBench.benchParse(1024 * 1024));
  const environment = await page.evaluate(() => window.__viewerBench.benchEnvironment());
  const paints = [];
  for (let run = 0; run < 3; run++) paints.push(await page.evaluate((urls) => window.__viewerBench.benchPaint(urls), assets));
  const paint = paints.sort((a, b) => a.paintedMs - b.paintedMs)[1];
  console.log(`finish text parse, ${parse.bytes} chars: ${fixed(parse.parseMs)} ms; JSON.parse of the same parameters (${parse.jsonBytes} chars): ${fixed(parse.jsonParseMs)} ms; ratio ${fixed(parse.parseMs / parse.jsonParseMs)}`);
  console.log(`recipe to painted, 5 × ${SIDE} px: ${fixed(paint.paintedMs)} ms (complete ${paint.complete}, ${paint.painted} material); decoding alone: ${fixed(paint.decodeMs)} ms; ratio ${fixed(paint.paintedMs / paint.decodeMs)}`);
  console.log(`studio environment build: ${fixed(environment.buildMs)} ms; sine fill of the same buffer: ${fixed(environment.sineFillMs)} ms; ratio ${fixed(environment.buildMs / environment.sineFillMs)}`);
} finally {
  await viewer.close();
}
