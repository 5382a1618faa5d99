// A share code of a 2 MiB scene payload in Chromium, against its peer in the same page and run:
// bare CompressionStream("deflate") plus btoa over the same bytes. Targets: at most 500 ms and a
// ratio of at most 1.5. Run after a build: `npm run build && node bench/share-code.mjs`.
import { openViewerPage } from "../tests/pages/viewerPage.mjs";

const PAGE = "/tests/pages/share/index.html";
const RUNS = 9;

const viewer = await openViewerPage(PAGE, { ready: "__share" });
try {
  const { page } = viewer;
  const result = await page.evaluate(async (runs) => {
    // A scene-like payload of just under 2 MiB: many actors with varied numbers and names.
    const actors = [];
    let text = "";
    for (let i = 0; text.length < 2_000_000; i += 1) {
      actors.push({ id: `actor-${i}`, itemId: `weapon_${i % 97}`, position: [i * 0.37, (i * 1.13) % 7, -i * 0.11], name: `Actor ${i} · ${(i * 7919) % 10007}` });
      if (i % 500 === 0) text = JSON.stringify({ version: 1, kind: "scene", scene: { actors } });
    }
    text = JSON.stringify({ version: 1, kind: "scene", scene: { actors } });
    const bytes = new TextEncoder().encode(text);
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const ours = [];
    const peer = [];
    for (let run = 0; run < runs; run += 1) {
      let start = performance.now();
      await window.__share.encodeShareCodeText(text);
      ours.push(performance.now() - start);
      start = performance.now();
      const deflated = new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate"))).arrayBuffer());
      let binary = "";
      for (let at = 0; at < deflated.length; at += 16384) binary += String.fromCharCode(...deflated.subarray(at, at + 16384));
      btoa(binary);
      peer.push(performance.now() - start);
    }
    return { bytes: bytes.length, ours: median(ours), peer: median(peer) };
  }, RUNS);
  console.log(`share code of a ${(result.bytes / 1048576).toFixed(2)} MiB scene: ${result.ours.toFixed(1)} ms (target at most 500 ms)`);
  console.log(`  CompressionStream + base64 ${result.peer.toFixed(1)} ms, ratio ${(result.ours / result.peer).toFixed(2)} (target at most 1.50)`);
} finally {
  await viewer.close();
}
