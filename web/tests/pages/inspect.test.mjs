import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { calls } from "./harness.mjs";
import { INSPECT_PAGE, openViewerPage } from "./viewerPage.mjs";

let viewer;
let page;
let errors;

// Every test starts on a freshly loaded page.
before(async () => {
  viewer = await openViewerPage(INSPECT_PAGE, { ready: "__inspectTest", viewport: { width: 480, height: 360 }, bridge: { label: "main" }, load: false });
  ({ page, errors } = viewer);
});

after(() => viewer?.close());

beforeEach(async () => {
  errors.length = 0;
  await viewer.load();
});

const events = () => page.evaluate(() => JSON.parse(JSON.stringify(window.__inspectTest.events)));
const lastLoad = async () => (await events()).load.at(-1)?.state;
const waitForLoad = (state) => page.waitForFunction((wanted) => window.__inspectTest.events.load.at(-1)?.state === wanted, state);
const leases = async () => (await calls(page)).filter((call) => call.name === "lease_asset_cache").map((call) => call.args);
/** Presses Reset camera and waits until the view shows that placement and has stopped moving. */
async function resetCamera(revision) {
  const placed = await page.evaluate(() => window.__inspectTest.placements());
  await page.evaluate((resetRevision) => window.__inspectTest.show({ resetRevision }), revision);
  await page.waitForFunction((before) => window.__inspectTest.placements() > before, placed);
  await page.evaluate(() => window.__inspectTest.atRest());
}
const SERVER_KEY = (definition) => `0000000000000002-e${definition}-${"ab".repeat(20)}`;

describe("third-person view", () => {
  it("leases a server-built model once while shown and releases it once when the item changes", async () => {
    await page.evaluate(() => window.__inspectTest.mount("model", "server", 7));
    await waitForLoad("ready");
    const [first] = await leases();
    assert.deepEqual(await leases(), [{ token: first.token, key: SERVER_KEY(7) }]);

    await page.evaluate(() => window.__inspectTest.show({ item: window.__inspectTest.rifle(9) }));
    await page.waitForFunction(() => window.__inspectTest.events.warning.at(-1) === "model 9");
    const taken = await leases();
    assert.deepEqual(taken.filter((args) => args.token === first.token), [first, { token: first.token, key: null }]);
    assert.deepEqual(taken.filter((args) => args.key === SERVER_KEY(9)).length, 1);
    assert.equal((await calls(page)).filter((call) => call.name === "prepare_server_model").length, 2);

    // Once the second model is on screen, an idle view draws nothing.
    await page.waitForFunction(() => window.__inspectTest.events.load.filter((load) => load.state === "ready").length === 2);
    await page.evaluate(() => new Promise((shown) => requestAnimationFrame(() => requestAnimationFrame(shown))));
    assert.equal(await page.evaluate(() => window.__inspectTest.idleDraws(500)), 0);
    const { drawn } = await page.evaluate(() => window.__inspectTest.pixels());
    assert.ok(drawn > 0, "the model is on the canvas");
    assert.deepEqual(errors, []);
  });

  it("never shows a slow first load that finishes after the item changed, and releases its lease", async () => {
    await page.evaluate(() => window.__inspectTest.mount("model", "slow-first", 7));
    await page.waitForFunction(() => window.__velmoraCalls.some((call) => call.name === "read_local_model"));
    await page.evaluate(() => window.__inspectTest.show({ item: window.__inspectTest.rifle(9) }));
    await page.waitForFunction(() => window.__inspectTest.events.warning.at(-1) === "model 9");
    // Only now does the read of item 7 answer; then its lease goes.
    await page.evaluate(() => window.__inspectTest.finishHeldRead());
    await page.waitForFunction(() => window.__velmoraCalls.some((call) => call.name === "lease_asset_cache" && call.args.key === null), null, { timeout: 30_000 });
    const taken = await leases();
    const first = taken.find((args) => args.key === SERVER_KEY(7));
    assert.deepEqual(taken.filter((args) => args.token === first.token), [first, { token: first.token, key: null }]);
    const seen = await events();
    assert.ok(!seen.warning.includes("model 7"), `the abandoned model was never shown (${seen.warning})`);
    assert.equal(await lastLoad(), "ready");
    assert.deepEqual(errors, []);
  });

  it("shows the back end's failure text and prepares again on Retry", async () => {
    await page.evaluate(() => window.__inspectTest.mount("model", "fail-once", 7));
    await page.getByRole("alert").getByText("Модель не загрузилась").waitFor();
    assert.ok(await page.getByText("Не удалось подготовить модель: нет архива").isVisible());
    assert.deepEqual((await events()).load.at(-1), { state: "error", message: "Не удалось подготовить модель: нет архива" });
    await page.getByRole("button", { name: "Повторить" }).click();
    await waitForLoad("ready");
    assert.equal((await calls(page)).filter((call) => call.name === "prepare_local_model").length, 2);
    assert.equal(await page.getByText("Модель не загрузилась").count(), 0);
    assert.deepEqual(errors, []);
  });

  it("frames a blocky model in other units by its bounds on opening and on Reset camera after an orbit and a zoom", async () => {
    await page.evaluate(() => window.__inspectTest.mount("model", "block", 7));
    await waitForLoad("ready");
    // The first frames may come before the model is in the scene.
    const bounds = async () => {
      for (let tries = 0; tries < 100; tries++) {
        const box = await page.evaluate(() => window.__inspectTest.drawnBounds());
        if (box.right > box.left) return box;
      }
      throw new Error("the model was never drawn");
    };
    const assertFramed = async (when) => {
      const box = await bounds();
      const shown = JSON.stringify(box);
      assert.ok(box.left > 0.03 && box.top > 0.03 && box.right < 0.97 && box.bottom < 0.97, `${when}: the whole model lies inside the view (${shown})`);
      assert.ok(box.right - box.left > 0.3 && box.bottom - box.top > 0.3, `${when}: the model fills a good part of the view (${shown})`);
      return box;
    };
    const opened = await assertFramed("on opening");

    await page.getByLabel(/^3D-сцена/).focus();
    for (const key of ["ArrowLeft", "ArrowUp", "+", "+", "+", "+"]) await page.keyboard.press(key);
    const moved = await bounds();
    assert.ok(moved.right - moved.left > opened.right - opened.left, `the zoom brought the model closer (${JSON.stringify(moved)})`);

    await resetCamera(1);
    const reset = await assertFramed("after Reset camera");
    for (const side of ["left", "top", "right", "bottom"]) assert.ok(Math.abs(reset[side] - opened[side]) < 0.02, `Reset camera frames it as on opening (${JSON.stringify(reset)})`);
    assert.deepEqual(errors, []);
  });

  it("keeps the view of Reset camera when it comes right after a drag and a wheel step", async () => {
    await page.evaluate(() => window.__inspectTest.mount("model", "server", 7));
    await waitForLoad("ready");
    await page.evaluate(() => window.__inspectTest.atRest());
    const opened = await page.evaluate(() => window.__inspectTest.drawnBounds());
    assert.ok(opened.right > opened.left, "the model was drawn");
    // A quick upward throw: the controls keep turning the camera for a while after the release.
    const box = await page.locator("canvas").first().boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height * 0.8];
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let step = 1; step <= 4; step++) await page.mouse.move(x + step * 20, y - step * 60);
    await page.mouse.up();
    await page.mouse.wheel(0, 400);
    await resetCamera(1);
    const reset = await page.evaluate(() => window.__inspectTest.drawnBounds());
    const shown = JSON.stringify({ opened, reset });
    for (const side of ["left", "top", "right", "bottom"]) assert.ok(Math.abs(reset[side] - opened[side]) < 0.02, `the reset view stays framed as on opening (${shown})`);
    assert.deepEqual(errors, []);
  });

  it("renders nothing while suspended", async () => {
    await page.evaluate(() => window.__inspectTest.mount("model", "server", 7));
    await waitForLoad("ready");
    await page.evaluate(() => window.__inspectTest.show({ suspended: true }));
    await page.evaluate(() => new Promise((done) => setTimeout(done, 100)));
    // Turning the model with the keyboard would draw a frame in a live view.
    await page.getByLabel(/^3D-сцена/).focus();
    await page.keyboard.press("ArrowLeft");
    assert.equal(await page.evaluate(() => window.__inspectTest.idleDraws(300)), 0);
    await page.evaluate(() => window.__inspectTest.show({ suspended: false }));
    const before = await page.evaluate(() => window.__inspectTest.draws());
    await page.keyboard.press("ArrowLeft");
    await page.waitForFunction((count) => window.__inspectTest.draws() > count, before, { timeout: 10_000 });
  });
});

describe("demo knife view", () => {
  it("shows the carried knife painted with Black Pearl", async () => {
    await page.evaluate(() => window.__inspectTest.mount("demo", "server"));
    await page.waitForFunction(() => window.__inspectTest.events.paint.at(-1) === "painted", null, { timeout: 60_000 });
    assert.deepEqual((await events()).source, ["game"]);
    const { drawn, bright, texels } = await page.evaluate(() => window.__inspectTest.pixels());
    assert.ok(drawn > texels * 0.02, `the knife covers part of the view (${drawn} of ${texels})`);
    assert.ok(bright > 0, "the lit knife has bright texels");
    assert.deepEqual(errors, []);
  });
});
