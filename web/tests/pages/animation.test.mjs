import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { calls } from "./harness.mjs";
import { ANIMATION_PAGE, openViewerPage } from "./viewerPage.mjs";

let viewer;
let page;
let errors;

// Every test starts on a freshly loaded page.
before(async () => {
  viewer = await openViewerPage(ANIMATION_PAGE, { ready: "__animationTest", viewport: { width: 480, height: 360 }, bridge: { label: "main" }, load: false });
  ({ page, errors } = viewer);
});

after(() => viewer?.close());

beforeEach(async () => {
  errors.length = 0;
  await viewer.load();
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

    const before = (await events()).timeline.length;
    await run("setPaused", 1, false);
    const restarted = (await events()).timeline[before];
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
    // It loops: the clip lasts 0.3 s, and a slow machine must not see it end before the late answer.
    await run("request", { serial: 2, clip: "clip-quick", source: "library", loop: true });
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

describe("root motion and eyes", () => {
  for (const [kind, inPlace] of [["pet", true], ["agent", false]]) {
    it(`a walk on ${kind === "pet" ? "a pet stays in place" : "an agent keeps its root motion"}`, async () => {
      await run("mountFigure", kind);
      await until(() => window.__animationTest.events.scene.at(-1)?.state === "ready");
      await page.evaluate(() => (window.__animationTest.events.rootMotion.length = 0));
      await run("request", { serial: 1, clip: "walk", source: "preset", loop: true });
      await until(() => window.__animationTest.events.rootMotion.length > 20);
      const farthest = Math.max(...(await events()).rootMotion.map(Math.abs));
      if (inPlace) assert.ok(farthest < 1e-6, `stayed at x = 0 (${farthest})`);
      else assert.ok(farthest > 0.2, `moved along x (${farthest})`);
    });
  }

  it("adds the eyes once per loaded agent over two loads, with the embedded iris projected", async () => {
    for (let load = 1; load <= 2; load++) {
      await run("mountFigure", "agent", "ready", true);
      await until((count) => window.__animationTest.events.scene.filter((status) => status.state === "ready").length >= count, load);
      await until((count) => window.__animationTest.eyes().length >= count, load);
    }
    const loaded = await page.evaluate(() => window.__animationTest.eyes());
    assert.equal(loaded.length, 2);
    for (const { pivots, key } of loaded) {
      assert.deepEqual(pivots, [["VelmoraIrisGaze_l"], ["VelmoraIrisGaze_r"]]);
      assert.equal(key.split("/projected-irises-2-false").length, 2, key);
    }
    assert.deepEqual(errors, []);
  });
});

describe("first-person view", () => {
  // The rule widens the rig's angle on views narrower than 1.14 (the camera's aspect decides).
  for (const [width, cameraFov, base, narrow] of [
    [480, undefined, 52, false],
    [480, 60, 60, false],
    [100, undefined, 52, true],
  ]) {
    it(`uses ${base}° × max(1, 1.14 / aspect) ${cameraFov ? `for cameraFov ${cameraFov}` : "without cameraFov"} in a ${width} px wide view`, async () => {
      await run("resize", width, 360);
      await run("mountFirstPerson", { glove: false, inspect: true, ...(cameraFov ? { cameraFov } : {}) });
      await until(() => window.__animationTest.events.firstPerson.at(-1)?.state === "ready");
      const applied = (fov, aspect) => Math.abs(fov - base * Math.max(1, 1.14 / aspect)) < 1e-4;
      await until(
        ([angle, wantNarrow]) => {
          const last = window.__animationTest.events.fov.at(-1);
          return last !== undefined && last.aspect < 1.14 === wantNarrow && Math.abs(last.fov - angle * Math.max(1, 1.14 / last.aspect)) < 1e-4;
        },
        [base, narrow],
      ).catch(async (error) => {
        throw new Error(`${error.message}; applied: ${JSON.stringify((await events()).fov)}`);
      });
      const last = (await events()).fov.at(-1);
      assert.ok(applied(last.fov, last.aspect));
    });
  }

  it("hides the weapon meshes for gloves only and shows them again", async () => {
    await run("mountFirstPerson", { glove: false, inspect: true });
    await until(() => window.__animationTest.rigVisibility() !== null);
    assert.deepEqual(await run("rigVisibility"), { weapon: true, gloves: true });
    await run("hideWeapon", true);
    await until(() => window.__animationTest.rigVisibility().weapon === false);
    assert.deepEqual(await run("rigVisibility"), { weapon: false, gloves: true });
    await run("hideWeapon", false);
    await until(() => window.__animationTest.rigVisibility().weapon === true);
  });

  it("places a charm on the gloves: the pointer picks a glove point, the mount follows it and the hands hold still", async () => {
    await run("mountFirstPerson", { glove: false, inspect: true, placing: true });
    await until(() => window.__animationTest.events.firstPerson.at(-1)?.state === "ready");
    const canvas = page.locator("canvas").first();
    await until(() => document.querySelector("canvas")?.style.cursor === "not-allowed" || document.querySelector("canvas")?.style.cursor === "crosshair");
    const box = await canvas.boundingBox();
    let spot = null;
    for (let row = 0; row < 9 && !spot; row += 1) {
      for (let column = 0; column < 9 && !spot; column += 1) {
        const at = [box.x + box.width * (0.1 + column * 0.1), box.y + box.height * (0.1 + row * 0.1)];
        await page.mouse.move(...at);
        if ((await canvas.evaluate((element) => element.style.cursor)) === "crosshair") spot = at;
      }
    }
    assert.ok(spot, "the pointer never found the gloves");
    await page.mouse.click(...spot);
    // The ring shows once the view has drawn the pick, a frame or two after the click.
    await until(() => window.__animationTest.glovePlacementState()?.marker === true);
    const first = await run("glovePlacementState");
    assert.equal(first.anchoredOn, "glove_mesh");
    assert.equal(first.marker, true);
    // The eyelet sits on the picked point (a hair inside the surface).
    assert.ok(Math.hypot(...first.mount.map((value, axis) => value - first.point[axis])) < 0.001, JSON.stringify(first));
    // The idle is paused while placing: the hand does not move.
    await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
    assert.equal((await run("glovePlacementState")).hand, first.hand);
    assert.deepEqual(errors, []);
  });

  const SERVER_KEY = `0000000000000002-e1-${"ab".repeat(20)}`;
  for (const [name, notGlb, state] of [["leaving a ready view", false, "ready"], ["a file that is not a GLB", true, "error"]]) {
    it(`takes one lease and releases it once: ${name}`, async () => {
      await run("mountFirstPerson", { glove: false, inspect: true, key: SERVER_KEY, notGlb });
      await until((wanted) => window.__animationTest.events.firstPerson.at(-1)?.state === wanted, state);
      if (notGlb) assert.equal((await events()).firstPerson.at(-1).message, "Файл сцены от первого лица не распознан как GLB.");
      await run("unmount");
      await until(() => window.__velmoraCalls.filter((call) => call.name === "lease_asset_cache").length >= 2);
      await page.evaluate(() => new Promise((done) => setTimeout(done, 200)));
      const leases = await named("lease_asset_cache")();
      assert.equal(leases.length, 2);
      assert.deepEqual(leases.map((lease) => lease.key), [SERVER_KEY, null]);
      assert.equal(leases[0].token, leases[1].token);
    });
  }

  it("paints frost held in hand: each brush stamps only its own surface, and the layer frosts it", async () => {
    await run("mountFirstPerson", { glove: false, inspect: true });
    await until(() => window.__animationTest.events.firstPerson.at(-1)?.state === "ready" && window.__animationTest.screenPoint("weapon_body", [0, 0, 0.3]) !== null);
    // The weapon's front face and the top of the glove below it, both seen from the rig's camera.
    const points = { weapon: await run("screenPoint", "weapon_body", [0, 0, 0.3]), gloves: await run("screenPoint", "glove_mesh", [0, -0.1, 0.25]) };
    const keys = { weapon: "weapon_rif_ak47_", gloves: "glove_sporty_" };
    for (const [brush, clicked, stamped] of [
      [null, "weapon", false],
      ["weapon", "gloves", false],
      ["weapon", "weapon", true],
      ["gloves", "weapon", false],
      ["gloves", "gloves", true],
    ]) {
      await run("frostBrush", brush);
      await page.waitForTimeout(100);
      const before = (await events()).strokes.length;
      await page.mouse.click(points[clicked].x, points[clicked].y);
      await page.waitForTimeout(300);
      const strokes = (await events()).strokes.slice(before);
      assert.equal(strokes.length, stamped ? 1 : 0, `${brush} brush on the ${clicked}`);
      if (stamped) {
        assert.deepEqual(strokes[0].target, { surface: brush });
        assert.equal(strokes[0].stroke.surface, keys[brush]);
        await until((name) => window.__animationTest.programKey(name)?.includes("-velmora-frost-v6"), clicked === "weapon" ? "weapon_body" : "glove_mesh");
      }
    }
    assert.deepEqual(errors, []);
  });

  it("holds the demo knife in the page's own scene when the prepared rig shows nothing from its eye, and says so for another weapon", async () => {
    await run("mountFirstPerson", { glove: false, inspect: true, eyeRig: true, weapon: [522, 417] });
    await until(() => window.__animationTest.events.firstPerson.at(-1)?.state === "ready");
    const held = (await events()).firstPerson.at(-1);
    assert.deepEqual([held.canInspect, held.canDraw, held.message], [true, true, undefined]);
    const covered = await run("firstPersonCoverage");
    assert.ok(covered > 0.01, `the hands and the knife are on the stage (${covered} of it)`);
    assert.equal(await page.getByRole("alert").count(), 0);

    await run("mountFirstPerson", { glove: false, inspect: true, eyeRig: true, weapon: [7, 0] });
    await until(() => window.__animationTest.events.firstPerson.at(-1)?.state === "unseen");
    const text = "Файлы CS2 не дают вида от первого лица для этого предмета: руки и оружие не попадают в кадр.";
    await page.getByRole("alert").getByText(text).waitFor();
    assert.ok(await page.getByRole("alert").getByText("Вид от первого лица недоступен").isVisible());
    assert.deepEqual(errors, []);
  });

  it("reports gloves whose rig shows nothing from its eye, as it does for a held weapon", async () => {
    await run("mountFirstPerson", { glove: true, inspect: true, eyeRig: true });
    await until(() => ["ready", "unseen"].includes(window.__animationTest.events.firstPerson.at(-1)?.state));
    assert.equal((await events()).firstPerson.at(-1).state, "unseen");
    await page.getByRole("alert").getByText("Вид от первого лица недоступен").waitFor();
    assert.deepEqual(errors, []);
  });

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
