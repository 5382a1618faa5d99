import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { calls, installFakeBridge, openBrowser, watchErrors } from "./harness.mjs";
import { ANIMATION_PAGE, buildViewerPage, serveFolder } from "./viewerPage.mjs";

let built;
let site;
let browser;
let page;
let errors;

before(async () => {
  built = await buildViewerPage([ANIMATION_PAGE]);
  site = await serveFolder(built.outDir);
  browser = await openBrowser({ viewport: { width: 480, height: 360 } });
  await installFakeBridge(browser.context, "main");
  page = await browser.page();
  errors = watchErrors(page);
});

after(async () => {
  await browser?.close();
  await site?.stop();
  await built?.remove();
});

beforeEach(async () => {
  errors.length = 0;
  await page.goto(`${site.origin}${ANIMATION_PAGE}`);
  await page.waitForFunction(() => window.__animationTest !== undefined);
});

const events = () => page.evaluate(() => JSON.parse(JSON.stringify(window.__animationTest.events)));
const run = (name, ...args) => page.evaluate(([fn, rest]) => window.__animationTest[fn](...rest), [name, args]);
const until = (predicate, arg) => page.waitForFunction(predicate, arg, { timeout: 30_000 });
const named = (name) => async () => (await calls(page)).filter((call) => call.name === name).map((call) => call.args);
const lastTimeline = () => page.evaluate(() => window.__animationTest.events.timeline.at(-1));

describe("clip playback", () => {
  it("plays a reload once and holds its last frame, reporting nothing playing; resuming after the end restarts it", async () => {
    await run("mountFigure", "agent");
    await until(() => window.__animationTest.events.scene.at(-1)?.state === "ready");
    assert.deepEqual((await events()).scene.at(-1).clips, ["idle", "reload", "walk", "pose"]);
    await run("request", { serial: 1, clip: "reload", source: "preset", loop: false });
    await until(() => window.__animationTest.events.playing.includes("reload"));
    await until(() => window.__animationTest.events.playing.at(-1) === null && window.__animationTest.events.timeline.at(-1)?.paused === true);
    const end = await lastTimeline();
    assert.deepEqual([end.clip, end.source, end.serial, end.paused], ["reload", "preset", 1, true]);
    assert.ok(Math.abs(end.time - end.duration) < 1e-3, `held at the end (${end.time} of ${end.duration})`);

    await run("setPaused", 1, false);
    const restarted = await lastTimeline();
    assert.ok(restarted.time < 0.05 && restarted.paused === false, `restarted from 0 (${JSON.stringify(restarted)})`);
    assert.equal((await events()).playing.at(-1), "reload");
    await run("seek", 1, 0.2);
    assert.deepEqual(await lastTimeline().then((report) => [report.time, report.paused]), [0.2, true]);
    assert.deepEqual(errors, []);
  });

  it("pauses a pose with duration 0", async () => {
    await run("mountFigure", "agent");
    await until(() => window.__animationTest.events.scene.at(-1)?.state === "ready");
    await run("request", { serial: 1, clip: "pose", source: "preset" });
    await until(() => window.__animationTest.events.timeline.at(-1)?.clip === "pose");
    const pose = await lastTimeline();
    assert.deepEqual([pose.duration, pose.time, pose.paused], [0, 0, true]);
  });

  it("shows the rest pose while a library clip is prepared, then starts it with the same serial", async () => {
    await run("mountFigure", "agent", "slow");
    await until(() => window.__animationTest.events.scene.at(-1)?.state === "ready");
    await run("request", { serial: 1, clip: "clip-slow", source: "library", loop: true });
    await until(() => window.__animationTest.events.scene.at(-1)?.loadingClip === "clip-slow");
    assert.equal((await events()).playing.at(-1), null);
    await page.evaluate(() => window.__releaseClip());
    await until(() => window.__animationTest.events.playing.at(-1) === "clip-slow");
    const report = await lastTimeline();
    assert.deepEqual([report.clip, report.source, report.serial], ["clip-slow", "library", 1]);
    const prepared = await named("prepare_local_agent_clip")();
    assert.equal(prepared.length, 1);
    assert.deepEqual(Object.keys(prepared[0].request), ["key", "clipId", "requestId"]);
    assert.deepEqual(await named("cancel_local_agent_clip")(), []);
    assert.deepEqual(errors, []);
  });

  it("cancels the first preparation by its request id when another clip is chosen", async () => {
    await run("mountFigure", "agent", "slow");
    await until(() => window.__animationTest.events.scene.at(-1)?.state === "ready");
    await run("request", { serial: 1, clip: "clip-slow", source: "library" });
    await until(() => window.__velmoraCalls.some((call) => call.name === "prepare_local_agent_clip"));
    await run("request", { serial: 2, clip: "clip-quick", source: "library" });
    await until(() => window.__animationTest.events.playing.at(-1) === "clip-quick");
    const [first] = await named("prepare_local_agent_clip")();
    assert.deepEqual(await named("cancel_local_agent_clip")(), [{ requestId: first.request.requestId }]);
    // The abandoned preparation answers late; nothing of it shows.
    await page.evaluate(() => window.__releaseClip());
    await page.evaluate(() => new Promise((done) => setTimeout(done, 200)));
    assert.equal((await events()).playing.at(-1), "clip-quick");
  });

  it("reports a failed clip and prepares it again on the next serial", async () => {
    await run("mountFigure", "agent", "fail-once");
    await until(() => window.__animationTest.events.scene.at(-1)?.state === "ready");
    await run("request", { serial: 1, clip: "clip-a", source: "library" });
    await until(() => window.__animationTest.events.scene.at(-1)?.clipError);
    assert.deepEqual((await events()).scene.at(-1).clipError, { clip: "clip-a", message: "Не удалось подготовить анимацию: нет клипа" });
    await run("request", { serial: 2, clip: "clip-a", source: "library" });
    await until(() => window.__animationTest.events.playing.at(-1) === "clip-a");
    assert.equal((await named("prepare_local_agent_clip")()).length, 2);
    assert.equal((await events()).scene.at(-1).clipError, null);
  });
});

describe("first-person view", () => {
  it("plays the glove inspect of a glove item with its own indexes and offers no draw", async () => {
    await run("mountFirstPerson", { glove: true, inspect: true });
    await until(() => window.__animationTest.events.firstPerson.at(-1)?.state === "ready");
    assert.deepEqual(await named("prepare_local_viewmodel")(), [
      { request: { definitionIndex: 522, paintIndex: 0, gloveDefinitionIndex: 5031, glovePaintIndex: 1398 } },
    ]);
    const status = (await events()).firstPerson.at(-1);
    assert.deepEqual([status.canInspect, status.canDraw, status.canReload], [true, false, true]);
    assert.deepEqual(errors, []);
  });

  it("sends null glove indexes for default gloves and reports a missing inspect clip", async () => {
    await run("mountFirstPerson", { glove: false, inspect: false });
    await until(() => window.__animationTest.events.firstPerson.at(-1)?.state === "ready");
    assert.deepEqual(await named("prepare_local_viewmodel")(), [
      { request: { definitionIndex: 7, paintIndex: 0, gloveDefinitionIndex: null, glovePaintIndex: null } },
    ]);
    const status = (await events()).firstPerson.at(-1);
    assert.deepEqual([status.canInspect, status.canDraw, status.message], [false, true, "Клип осмотра для этой модели не найден в файлах CS2."]);
    assert.ok(await page.getByLabel(/^Вид от первого лица/).isVisible());
    assert.deepEqual(errors, []);
  });
});
