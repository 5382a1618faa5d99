// Opens the desktop main page on its inspect studio, with the fake bridge and stored values.
import { installFakeBridge, watchErrors } from "./harness.mjs";

/** A desktop main page with the local game files as model source, on the inspect section (or another). */
export async function openStudio(site, browser, { answers = {}, seed, raw, section = "Inspect" } = {}) {
  await installFakeBridge(browser.context, "main", answers);
  // Raw answers (model bytes) go in after the bridge, which JSON cannot carry.
  if (raw) {
    await browser.context.addInitScript((entries) => {
      for (const [name, bytes] of Object.entries(entries)) window.__velmoraAnswers[name] = { raw: new Uint8Array(bytes) };
    }, raw);
  }
  await browser.context.addInitScript((values) => {
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    localStorage.setItem("velmora.asset-server.v1", "");
    for (const [key, value] of Object.entries(values ?? {})) localStorage.setItem(key, value);
  }, seed);
  const page = await browser.page();
  const errors = watchErrors(page);
  // The start loads the catalogue and the studio's chunks: tens of seconds on a loaded two-core machine.
  const loaded = { timeout: 120_000 };
  await page.goto(`${site.origin}/index.html`, loaded);
  await page.waitForSelector('.catalog-count:not(:has-text("Loading"))', loaded);
  await page.locator(".side-bar-sections").getByRole("button", { name: section, exact: true }).click(loaded);
  if (section === "Inspect") await page.waitForSelector(".inspect-studio", loaded);
  return { page, errors };
}
