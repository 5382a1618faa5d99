// Timed transfers for ipc_bench.py; each helper answers milliseconds measured in the page.
const post = (name, args) =>
  fetch("ipc://localhost/" + encodeURIComponent(name), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args || {}),
  });

// Keeps the last buffer alive so its size is checked after the clock stops.
async function timedBuffer(load) {
  const start = performance.now();
  const buffer = await load();
  const ms = performance.now() - start;
  if (!(buffer instanceof ArrayBuffer)) throw new Error("answer is not an ArrayBuffer");
  return { ms, bytes: buffer.byteLength };
}

window.benchIpcBlob = (bytes) => timedBuffer(async () => (await post("qa_blob", { bytes })).arrayBuffer());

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
