// The bare main page: hands over from the start-up window as soon as it runs.
fetch("ipc://localhost/finish_startup", {
  method: "POST",
  headers: { "Content-Type": "application/json" },
  body: "{}",
});
