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
