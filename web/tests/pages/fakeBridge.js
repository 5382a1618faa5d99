// Stand-in for the desktop shell inside a test page: defines the dispatcher the shell injects and
// answers the page's ipc:// requests from a script of answers, recording every call in order.
// Installed with addInitScript; never part of the built pages.
(({ label, answers }) => {
  const calls = [];
  let nextListener = 1;
  window.__velmoraCalls = calls;
  window.__velmoraAnswers = answers;
  window.__VELMORA_IPC__ = {
    label,
    pending: [],
    handler: null,
    deliver(message) {
      if (this.handler) this.handler(message);
      else this.pending.push(message);
    },
    // Large raw answers travel beside the response, as the shell hands them over.
    rawPending: new Map(),
    rawHandler: null,
    deliverRaw(id, buffer) {
      if (this.rawHandler) this.rawHandler(id, buffer);
      else this.rawPending.set(id, buffer);
    },
  };
  // Like the shell: raw answers of at least 64 KiB to a page that takes them arrive as one new
  // buffer (one copy of the bytes) and an empty response naming it.
  const SHARED_MINIMUM = 64 * 1024;
  let nextRaw = 1;
  const rawBytes = (raw) =>
    raw instanceof ArrayBuffer ? new Uint8Array(raw) : ArrayBuffer.isView(raw) ? new Uint8Array(raw.buffer, raw.byteOffset, raw.byteLength) : null;
  const json = (status, value) =>
    new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });
  const realFetch = window.fetch.bind(window);
  window.fetch = async (input, init = {}) => {
    const url = input instanceof Request ? input.url : String(input);
    if (!url.startsWith("ipc://localhost/")) return realFetch(input, init);
    const name = decodeURIComponent(url.slice("ipc://localhost/".length));
    // Large JSON documents come as UTF-8 bytes.
    const jsonBytes = (new Headers(init.headers).get("Content-Type") ?? "").startsWith("application/json") && ArrayBuffer.isView(init.body);
    const body = jsonBytes ? new TextDecoder().decode(init.body) : init.body;
    const args = body ? JSON.parse(body) : {};
    calls.push({ name, args });
    if (name === "plugin:event|listen") return json(200, nextListener++);
    // A page may script an answer as a function of the arguments (it may answer later).
    let answer = window.__velmoraAnswers[name];
    if (typeof answer === "function") answer = await answer(args);
    if (answer && answer.delayMs) await new Promise((resolve) => setTimeout(resolve, answer.delayMs));
    if (answer && "error" in answer) return json(400, answer.error);
    const shared = answer && "raw" in answer ? rawBytes(answer.raw) : null;
    if (shared && shared.length >= SHARED_MINIMUM && new Headers(init.headers).has("x-velmora-raw-transfer")) {
      const id = `fake-${nextRaw++}`;
      window.__VELMORA_IPC__.deliverRaw(id, shared.slice().buffer);
      return new Response(null, { status: 200, headers: { "Content-Type": "application/octet-stream", "x-velmora-raw": id } });
    }
    if (answer && "raw" in answer) return new Response(answer.raw, { status: 200, headers: { "Content-Type": "application/octet-stream" } });
    return json(200, answer && "ok" in answer ? answer.ok : null);
  };
})
