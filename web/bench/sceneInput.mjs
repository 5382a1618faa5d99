// Keystroke to paint in the scene editor's name field while an actor's animation plays, next to
// the same typing with playback paused; target p95 ≤ 50 ms while playing.
// Each delay runs from the key event's time stamp to the frame after its handlers (an animation
// frame, then a task). Run: `npm run build && node bench/sceneInput.mjs`.
import { agentFigureBridge, openBrowser, serveDist } from "../tests/pages/harness.mjs";
import { openStudio } from "../tests/pages/studioPage.mjs";
import { median } from "./figures.mjs";

const loadout = {
  id: "11111111-1111-4111-8111-111111111111",
  name: "Night Ops",
  agentId: "agent-4613",
  agentName: "Bloody Darryl The Strapped",
  weapon: null,
  gloves: null,
  animation: { source: "preset", clip: "idle", label: "Idle", loop: true },
};
const TYPED = "Rooftop rehearsal at dusk, take two";

const percentile = (values, share) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * share))];

const site = await serveDist();
const browser = await openBrowser();
try {
  const bridge = await agentFigureBridge();
  const { page } = await openStudio(site, browser, { ...bridge, section: "Scene", seed: { "velmora.agent-loadouts.v1": JSON.stringify([loadout]) } });
  const editor = page.getByRole("region", { name: "Scene", exact: true });
  await editor.getByRole("button", { name: "Add a loadout" }).click();
  await page.getByRole("dialog", { name: "Add from Favorites" }).getByRole("button", { name: "Night Ops" }).click();
  const play = editor.getByRole("button", { name: "Play", exact: true });
  await page.waitForFunction(() => !document.querySelector(".scene-timeline-header button[title='Play']")?.disabled, null, { timeout: 60_000 });
  await page.evaluate(() => {
    window.__keyDelays = [];
    document.addEventListener(
      "keydown",
      (event) => {
        const start = event.timeStamp;
        requestAnimationFrame(() => setTimeout(() => window.__keyDelays.push(performance.now() - start)));
      },
      true,
    );
  });
  const field = editor.getByRole("textbox", { name: "Scene name" });
  const typeName = async () => {
    await field.fill("");
    await field.focus();
    await page.evaluate(() => (window.__keyDelays = []));
    await page.keyboard.type(TYPED, { delay: 60 });
    await page.waitForFunction((count) => window.__keyDelays.length >= count, TYPED.length);
    const shown = await field.inputValue();
    if (shown !== TYPED) throw new Error(`the field shows "${shown}"`);
    return page.evaluate(() => window.__keyDelays);
  };

  const paused = await typeName();
  await play.click();
  await editor.getByRole("button", { name: "Pause", exact: true }).waitFor();
  const playing = await typeName();
  const line = (name, values) => `${name}: p95 ${percentile(values, 0.95).toFixed(1)} ms, median ${median(values).toFixed(1)} ms`;
  console.log(`scene name keystroke to paint (${TYPED.length} keys) — ${line("animation playing", playing)}; ${line("paused", paused)}; p95 ratio ${(percentile(playing, 0.95) / percentile(paused, 0.95)).toFixed(2)}`);
} finally {
  await browser.close();
  await site.stop();
}
