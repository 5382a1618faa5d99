// Loadout store, transfer decoding and clip dragging in Chromium, each against its peer in the
// same page and run: a store operation on 500 loadouts against JSON.parse + JSON.stringify of the
// same array; decoding a 256 KiB scene against JSON.parse of its text; one clip-drag pointer move
// with 6 actors × 12 clips against two JSON.stringify calls of the document.
// Run: `node bench/loadouts.mjs` (builds its own page).
import { openViewerPage } from "../tests/pages/viewerPage.mjs";

const PAGE = "/tests/pages/scenes/index.html";
const viewer = await openViewerPage(PAGE, { ready: "__scenes" });
try {
  const { page } = viewer;
  const result = await page.evaluate(() => {
    const scenes = window.__scenes;
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const time = (work) => {
      const start = performance.now();
      work();
      return performance.now() - start;
    };
    const sticker = (slot) => ({ id: `sticker-${100 + slot}`, rotation: 10, scale: 1, wear: 0.2 });
    const item = (id) => ({ itemId: id, name: `${id} · Finish`, finish: { seed: 42, float: 0.123456 }, cosmetics: { stickers: [0, 1, 2, 3, 4].map(sticker), charms: [null, null, null, null, null] } });
    const loadout = (index) => ({
      id: `loadout-${index}`, name: `Loadout ${index}`, agentId: "agent-1", agentName: "Agent", color: "#56bada",
      weapon: item("skin-ak"), gloves: item("gloves-1"), animation: { source: "library", clip: "clip-0123456789abcdef", label: "Idle", loop: true },
      agentCosmetics: { stickers: [], charms: [] },
    });

    // Store: duplicate on 500 stored loadouts.
    const memory = new Map();
    const storage = { getItem: (key) => memory.get(key) ?? null, setItem: (key, value) => memory.set(key, value) };
    const list = Array.from({ length: 500 }, (_, index) => loadout(index));
    const listText = JSON.stringify(list);
    let ids = 0;
    const operations = scenes.loadoutOperations(storage, () => {}, () => `new-${++ids}`);
    const store = [];
    const storePeer = [];
    for (let run = 0; run < 40; run += 1) {
      memory.set("velmora.agent-loadouts.v1", listText);
      store.push(time(() => operations.setColor("loadout-250", "#123456")));
      storePeer.push(time(() => JSON.stringify(JSON.parse(listText))));
    }

    // Decode: a scene payload just under 256 KiB.
    const clip = (index, actorIndex) => ({
      id: `clip-${actorIndex}-${index}`, animation: { source: "library", clip: `clip-${index}`, label: `Clip ${index} ${"x".repeat(150)}`, loop: true },
      start: index * 9, trim: 0, length: 9.5, speed: 1, loop: true, blend: 0.25,
    });
    const actor = (index) => {
      const clips = Array.from({ length: 12 }, (_, at) => clip(at, index));
      const first = clips[0];
      return {
        id: `actor-${index}`, loadout: { ...loadout(index), agentId: "agent-1", animation: first.animation }, position: [index, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1],
        start: first.start, trim: first.trim, length: first.length, speed: first.speed, loop: first.loop, clips,
      };
    };
    const scene = { version: 2, id: "scene-1", name: "Bench", duration: 120, actors: Array.from({ length: 6 }, (_, index) => actor(index)) };
    // Received payloads may carry fields the decoder never reads; they fill the rest of the 256 KiB.
    const payload = { version: 1, kind: "scene", scene, extra: [] };
    while (new TextEncoder().encode(JSON.stringify(payload)).length < 262_144 - 64) payload.extra.push({ note: "unused field", value: payload.extra.length });
    payload.extra.pop();
    const payloadText = JSON.stringify(payload);
    const catalogue = new Map([
      ["agent-1", { id: "agent-1", name: "Agent", originalName: "Agent | One", category: "agents", localProp: true }],
      ["skin-ak", { id: "skin-ak", name: "AK-47", originalName: "AK-47 | Redline", category: "rifles", defindex: 7, paintindex: 282 }],
      ["gloves-1", { id: "gloves-1", name: "Gloves", originalName: "Gloves | One", category: "gloves", defindex: 5030, paintindex: 10 }],
    ]);
    const decode = [];
    const decodePeer = [];
    for (let run = 0; run < 25; run += 1) {
      const value = JSON.parse(payloadText);
      decode.push(time(() => scenes.decodeTransferPayload(value, catalogue)));
      decodePeer.push(time(() => JSON.parse(payloadText)));
    }

    // Drag: one pointer move of the start handle of a middle clip, during a gesture.
    const document = scene;
    const history = scenes.beginGesture(scenes.emptyHistory(), document);
    const drag = [];
    const dragPeer = [];
    // The timer is coarse in the page, so each sample times 50 moves.
    const MOVES = 50;
    for (let run = 0; run < 40; run += 1) {
      drag.push(time(() => {
        for (let move = 0; move < MOVES; move += 1) {
          const clips = scenes.dragClip(document.actors[3], 6, "start", ((move % 20) - 10) * 0.01, document.duration, 8);
          const next = scenes.setActorClips(document, "actor-3", clips);
          scenes.recordEdit(history, document, next);
        }
      }) / MOVES);
      dragPeer.push(time(() => {
        for (let move = 0; move < MOVES; move += 1) {
          JSON.stringify(document);
          JSON.stringify(document);
        }
      }) / MOVES);
    }
    return {
      store: median(store), storePeer: median(storePeer),
      decode: median(decode), decodePeer: median(decodePeer), payloadBytes: payloadText.length,
      drag: median(drag), dragPeer: median(dragPeer),
    };
  });
  const line = (name, value, peerName, peer, target) =>
    console.log(`  ${name} ${value.toFixed(3)} ms, ${peerName} ${peer.toFixed(3)} ms, ratio ${(value / peer).toFixed(2)} (target at most ${target})`);
  console.log("loadouts and scenes:");
  line("store operation on 500 loadouts", result.store, "JSON.parse + JSON.stringify", result.storePeer, "2.00");
  line(`decode of a ${(result.payloadBytes / 1024).toFixed(0)} KiB scene`, result.decode, "JSON.parse", result.decodePeer, "3.00");
  line("clip-drag pointer move (6 × 12 clips)", result.drag, "two JSON.stringify", result.dragPeer, "1.50, and under 4 ms");
} finally {
  await viewer.close();
}
