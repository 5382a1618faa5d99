// Timed transfers for ipc_bench.py; each helper answers milliseconds measured in the page.
const post = (name, args, headers) =>
  fetch("ipc://localhost/" + encodeURIComponent(name), {
    method: "POST",
    headers: { "Content-Type": "application/json", ...headers },
    body: JSON.stringify(args || {}),
  });

// Large raw answers handed to the dispatcher beside the response, taken as the page's shell
// module takes them: by the id the response names, whichever of the two arrives first.
const bridge = window.__VELMORA_IPC__;
const rawWaiters = new Map();
bridge.rawHandler = (id, buffer) => {
  const waiter = rawWaiters.get(id);
  if (waiter) {
    rawWaiters.delete(id);
    waiter(buffer);
  } else {
    bridge.rawPending.set(id, buffer);
  }
};
async function sharedAnswer(response) {
  const id = response.headers.get("x-velmora-raw");
  if (!id) return response.arrayBuffer();
  const ready = bridge.rawPending.get(id);
  if (ready) {
    bridge.rawPending.delete(id);
    return ready;
  }
  return new Promise((resolve) => rawWaiters.set(id, resolve));
}

// Reads one byte of every page, so each transport's bytes are really in the page when the clock stops.
function touch(buffer) {
  const bytes = new Uint8Array(buffer);
  let sum = 0;
  for (let i = 0; i < bytes.length; i += 4096) sum += bytes[i];
  return sum;
}

// Keeps the last buffer alive so its size is checked after the clock stops.
async function timedBuffer(load) {
  const start = performance.now();
  const buffer = await load();
  if (!(buffer instanceof ArrayBuffer)) throw new Error("answer is not an ArrayBuffer");
  touch(buffer);
  const ms = performance.now() - start;
  return { ms, bytes: buffer.byteLength };
}

window.benchIpcBlob = (bytes) => timedBuffer(async () => (await post("qa_blob", { bytes })).arrayBuffer());

window.benchIpcShared = (bytes) =>
  timedBuffer(async () => sharedAnswer(await post("qa_blob", { bytes }, { "x-velmora-raw-transfer": "1" })));

// The page filling a new buffer itself: what ending in a fresh buffer costs, with no transport.
window.benchFreshBuffer = (bytes) => timedBuffer(async () => new Uint8Array(bytes).fill(1).buffer);

// The back end making the answer's bytes, without sending them: every IPC path includes it.
window.benchMakeOnly = async (bytes) => {
  const start = performance.now();
  const response = await post("qa_blob", { bytes, discard: true });
  if ((await response.text()) !== "null") throw new Error("qa_blob answered " + response.status);
  return { ms: performance.now() - start, bytes };
};

window.benchAppFile = (path) => timedBuffer(async () => (await fetch(path)).arrayBuffer());

window.benchBlobUrl = async (bytes) => {
  const url = URL.createObjectURL(new Blob([new Uint8Array(bytes)]));
  try {
    return await timedBuffer(async () => (await fetch(url)).arrayBuffer());
  } finally {
    URL.revokeObjectURL(url);
  }
};

window.benchPing = async (count) => {
  const start = performance.now();
  for (let i = 0; i < count; ++i) {
    const response = await post("qa_ping");
    if ((await response.text()) !== "null") throw new Error("qa_ping answered " + response.status);
  }
  return { ms: performance.now() - start, calls: count };
};

// A GLB of about `bytes` bytes: one mesh, and a binary chunk (the only buffer) filling the rest.
function benchGlb(bytes) {
  const encoder = new TextEncoder();
  const documentOf = (binary) =>
    encoder.encode(JSON.stringify({
      asset: { version: "2.0" },
      buffers: [{ byteLength: binary }],
      meshes: [{ primitives: [{ attributes: {} }] }],
    }).padEnd(160, " "));
  const binary = Math.floor((bytes - 28 - documentOf(0).length) / 4) * 4;
  const json = documentOf(binary);
  const total = 28 + json.length + binary;
  const glb = new Uint8Array(total);
  const view = new DataView(glb.buffer);
  view.setUint32(0, 0x46546c67, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, total, true);
  view.setUint32(12, json.length, true);
  view.setUint32(16, 0x4e4f534a, true);
  glb.set(json, 20);
  view.setUint32(20 + json.length, binary, true);
  view.setUint32(24 + json.length, 0x004e4942, true);
  for (let i = 28 + json.length; i < total; i += 4096) glb[i] = i >> 12;
  return glb;
}

const exportRequest = { name: "Bench", format: "glb", english: true, cinemaProject: false, files: [{ name: "Bench", combined: false, animated: false }] };

// A raw body sent as the page's shell module sends it: handed to the shell through shared memory
// when the program's extension offers that, else in the request.
async function postRaw(name, bytes, headers) {
  const share = window.__VELMORA_SHARE_BODY__;
  const id = typeof share === "function" ? await new Promise((resolve) => share(bytes, resolve) || resolve(null)) : null;
  return fetch("ipc://localhost/" + name, {
    method: "POST",
    headers: { ...headers, ...(id ? { "x-velmora-shared-body": id } : {}), "Content-Type": "application/octet-stream" },
    body: id ? new Uint8Array(0) : bytes,
  });
}

// One export part of `bytes` bytes sent from the page as the export flow sends it: a raw body
// with the session and part headers. The session is opened before and dropped after the clock.
window.benchExportWrite = async (bytes) => {
  const glb = benchGlb(bytes);
  const begun = await post("begin_model_export", { request: exportRequest });
  const id = await begun.json();
  if (!begun.ok || typeof id !== "string") throw new Error("begin_model_export: " + JSON.stringify(id));
  try {
    const start = performance.now();
    const response = await postRaw("write_export_glb", glb, { "x-velmora-export": id, "x-velmora-part": "0" });
    const text = await response.text();
    const ms = performance.now() - start;
    if (!response.ok) throw new Error("write_export_glb: " + text);
    return { ms, bytes: glb.byteLength };
  } finally {
    await post("abort_model_export", { id });
  }
};

// The same body to a command that only takes it, in the request: the custom scheme's own
// request-body transport.
window.benchRawSink = async (bytes) => {
  const glb = benchGlb(bytes);
  const start = performance.now();
  const response = await fetch("ipc://localhost/qa_sink", { method: "POST", headers: { "Content-Type": "application/octet-stream" }, body: glb });
  const length = Number(await response.text());
  const ms = performance.now() - start;
  if (!response.ok || length !== glb.byteLength) throw new Error("qa_sink answered " + length);
  return { ms, bytes: glb.byteLength };
};
