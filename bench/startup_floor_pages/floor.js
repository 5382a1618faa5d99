// A main page that does only what the hand-over must wait for: it reads and parses the
// catalogue's two files (copied in beside it by startup_bench.sh), then hands over.
Promise.all(["catalog.json", "local-props.json"].map((name) => fetch(name).then((answer) => answer.text()))).then((texts) => {
  for (const text of texts) JSON.parse(text);
  fetch("ipc://localhost/finish_startup", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" });
});
