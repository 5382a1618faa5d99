// Collects what the back end delivers and offers one call helper to the WebDriver test.
window.qaMessages = [];
const bridge = window.__VELMORA_IPC__;
if (bridge) {
  bridge.handler = (message) => window.qaMessages.push(message);
  for (const message of bridge.pending.splice(0)) bridge.handler(message);
}
window.qaInvoke = async (name, args) => {
  const response = await fetch("ipc://localhost/" + encodeURIComponent(name), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args || {}),
  });
  return { status: response.status, body: await response.text() };
};
