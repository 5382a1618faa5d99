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
  };
  const json = (status, value) =>
    new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });
  const realFetch = window.fetch.bind(window);
  window.fetch = async (input, init = {}) => {
    const url = input instanceof Request ? input.url : String(input);
    if (!url.startsWith("ipc://localhost/")) return realFetch(input, init);
    const name = decodeURIComponent(url.slice("ipc://localhost/".length));
    const args = init.body ? JSON.parse(init.body) : {};
    calls.push({ name, args });
    if (name === "plugin:event|listen") return json(200, nextListener++);
    // A page may script an answer as a function of the arguments (it may answer later).
    let answer = window.__velmoraAnswers[name];
    if (typeof answer === "function") answer = await answer(args);
    if (answer && answer.delayMs) await new Promise((resolve) => setTimeout(resolve, answer.delayMs));
    if (answer && "error" in answer) return json(400, answer.error);
    if (answer && "raw" in answer) return new Response(answer.raw, { status: 200, headers: { "Content-Type": "application/octet-stream" } });
    return json(200, answer && "ok" in answer ? answer.ok : null);
  };
})
