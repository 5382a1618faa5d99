// Animation speed in Chromium, peers measured alongside in the same page:
// - search: one keystroke's filter over 20,000 browser rows, next to a bare `includes` scan of the
//   same prebuilt texts; target within 2× of the scan and under 16 ms;
// - player frame: a mixer update plus the eye gaze on an 80-bone figure, next to the mixer update
//   alone; target within 1.25×;
// - library clip: the bytes of a clip GLB of about 5 MB checked, parsed, matched to the model and
//   playing, next to the bare glTF parse of the same bytes; target within 1.3×;
// - viewmodel: the first-person bytes to the rig's first posed frame (checked, parsed, clips
//   picked, idle applied; drawing excluded), next to the bare glTF parse; target within 1.5×;
// - eye bake: `bakeEyeMotion` of a 10 s clip, next to the same 60 fps sampling without the gaze;
//   target within 1.5×.
// Run: `node bench/animations.mjs`.
import { ANIMATION_PAGE, openViewerPage } from "../tests/pages/viewerPage.mjs";
import { median } from "./figures.mjs";

const viewer = await openViewerPage(ANIMATION_PAGE, { ready: "__animationBench" });
const line = (name, ours, peerName, peer) => console.log(`${name}: ${ours.toFixed(2)} ms; ${peerName} ${peer.toFixed(2)} ms; ratio ${(ours / peer).toFixed(2)}`);
try {
  const { page } = viewer;
  const search = await page.evaluate(() => window.__animationBench.benchSearch(15));
  const frame = await page.evaluate(() => window.__animationBench.benchFrame(1500));
  const searchMs = median(search.searchMs);
  const scanMs = median(search.peerMs);
  console.log(`search keystroke (20,000 rows): ${searchMs.toFixed(2)} ms; includes scan ${scanMs.toFixed(2)} ms; ratio ${(searchMs / scanMs).toFixed(2)}`);
  console.log(`player frame with gaze (80 bones): ${(frame.playerMs * 1000).toFixed(1)} µs; mixer update alone ${(frame.mixerMs * 1000).toFixed(1)} µs; ratio ${(frame.playerMs / frame.mixerMs).toFixed(2)}`);
  const clip = await page.evaluate(() => window.__animationBench.benchClip(9));
  line(`library clip GLB (${(clip.bytes / 1e6).toFixed(1)} MB) to playing`, median(clip.clipMs), "bare glTF parse", median(clip.parseMs));
  const viewmodel = await page.evaluate(() => window.__animationBench.benchViewmodel(9));
  line(`viewmodel bytes (${(viewmodel.bytes / 1e6).toFixed(1)} MB) to first posed frame`, median(viewmodel.rigMs), "bare glTF parse", median(viewmodel.parseMs));
  const bake = await page.evaluate(() => window.__animationBench.benchEyeBake(9));
  line("bakeEyeMotion of 10 s", median(bake.bakeMs), "sampling without gaze", median(bake.sampleMs));
} finally {
  await viewer.close();
}
