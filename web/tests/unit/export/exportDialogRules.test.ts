import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pickText } from "../../../src/shared";
import { dccOptions, usableCinemaVersions } from "../../../src/main/export/dccOptions";
import { estimateText, elapsedText, nextProgress } from "../../../src/main/export/exportProgress";
import {
  CHOOSE_BLENDER_IN_APP, chooseExportBlender, emptyCapabilities, exportToolsState, isFormatAvailable, refreshExportTools, resetExportToolsStore,
} from "../../../src/main/export/exportTools";
import { petClipChoice, petClipLabel, petClipsShown } from "../../../src/main/export/petClips";
import { fileNameOf, screenshotName } from "../../../src/main/studio/screenshot";
import { Failure, installFakes } from "../fakes";

const english = (ru: string, en: string) => pickText(ru, en, "en");

describe("the progress record and its estimate", () => {
  it("keeps the start, and the phase start while the phase stays", () => {
    const first = nextProgress(null, { phase: "prepare", done: 0, total: 4 }, 1000);
    const same = nextProgress(first, { phase: "prepare", done: 1, total: 4 }, 3000);
    const next = nextProgress(same, { phase: "write", done: 0, total: 2 }, 5000);
    expect([first.started, same.started, same.phaseStarted, same.updated]).toEqual([1000, 1000, 1000, 3000]);
    expect([next.started, next.phaseStarted]).toEqual([1000, 5000]);
  });

  it.each([
    // 1 of 4 done after 2 s: 8 s for the phase, 3 s of it passed by now.
    ["a settled rate", { done: 1, updated: 3000 }, 4000, "This step ≈ 0:05"],
    ["under a second of data", { done: 1, updated: 1500 }, 1600, "Estimating…"],
    ["nothing done yet", { done: 0, updated: 9000 }, 9000, "Estimating…"],
    ["a phase about to end", { done: 3, updated: 4000 }, 6000, "Estimating…"],
  ])("%s", (_name, values, now, expected) => {
    const record = { phase: "prepare" as const, total: 4, started: 0, phaseStarted: 1000, ...values };
    expect(estimateText(record, now, false, english)).toBe(expected);
  });

  it("shows no estimate in the final phase, while cancelling or when done", () => {
    const record = { phase: "prepare" as const, done: 1, total: 4, started: 0, phaseStarted: 0, updated: 5000 };
    expect(estimateText({ ...record, phase: "final" }, 6000, false, english)).toBeNull();
    expect(estimateText(record, 6000, true, english)).toBeNull();
    expect(estimateText({ ...record, done: 4 }, 6000, false, english)).toBeNull();
    expect(elapsedText(125_400)).toBe("2:05");
  });
});

describe("the export tools store", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    resetExportToolsStore();
  });
  beforeEach(() => resetExportToolsStore());

  it("keeps one call in flight and settles busy, error and the report", async () => {
    let answer: (value: unknown) => void = () => {};
    const report = { ...emptyCapabilities(), blender: true, fbx: true };
    const fake = installFakes({ desktop: true, answers: { model_export_formats: () => new Promise((done) => (answer = done)) } });
    const first = refreshExportTools(false);
    const second = refreshExportTools(true);
    expect(exportToolsState()).toMatchObject({ busy: true, error: "" });
    expect(isFormatAvailable("fbx", exportToolsState())).toBe(false);
    await vi.waitFor(() => expect(fake.calls).toHaveLength(1));
    answer(report);
    await Promise.all([first, second]);
    expect(fake.calls.map((call) => call.args)).toEqual([{ refresh: false }]);
    expect(exportToolsState()).toEqual({ busy: false, error: "", capabilities: report });
  });

  it("keeps the report on a cancelled choice and reports failures", async () => {
    const report = { ...emptyCapabilities(), blender: true, dae: true };
    installFakes({ desktop: true, answers: { model_export_formats: report, choose_export_blender: null } });
    await refreshExportTools();
    await chooseExportBlender();
    expect(exportToolsState().capabilities).toEqual(report);
    vi.unstubAllGlobals();
    installFakes({ desktop: true, answers: { model_export_formats: new Failure("probe failed") } });
    await refreshExportTools();
    expect(exportToolsState()).toMatchObject({ busy: false, error: "probe failed", capabilities: report });
  });

  it("refuses to locate Blender in the browser edition", async () => {
    installFakes({ desktop: false });
    await chooseExportBlender();
    expect(exportToolsState().error).toBe(CHOOSE_BLENDER_IN_APP);
    await refreshExportTools();
    expect(exportToolsState()).toMatchObject({ error: "", capabilities: emptyCapabilities() });
  });

  it.each([
    ["glb", {}, true], ["gltf", { busy: true }, true],
    ["fbx", { fbx: true }, true], ["unreal", { fbx: true }, true], ["unreal", { fbx: false, dae: true }, false],
    ["dae", { dae: true }, true], ["dae", { dae: true, busy: true }, false], ["fbx", {}, false],
  ] as const)("%s with %o is available: %s", (format, flags, expected) => {
    const { busy = false, ...capabilities } = flags as { busy?: boolean; fbx?: boolean; dae?: boolean };
    expect(isFormatAvailable(format, { busy, error: "", capabilities: { ...emptyCapabilities(), ...capabilities } })).toBe(expected);
  });
});

describe("DAE options", () => {
  it("offers Redshift only from Cinema 4D 2023 and sends no project without a usable version", () => {
    expect(usableCinemaVersions("cinema4d-redshift", ["R21", "2023", "2025"])).toEqual(["2023", "2025"]);
    expect(usableCinemaVersions("cinema4d-octane", ["R21"])).toEqual(["R21"]);
    expect(dccOptions("cinema4d-octane", [], true, null)).toEqual({ profile: "cinema4d-octane", cinemaProject: false });
    expect(dccOptions("cinema4d-redshift", ["R21"], true, null)).toEqual({ profile: "cinema4d-redshift", cinemaProject: false });
    expect(dccOptions("cinema4d-redshift", ["R21", "2024"], true, "R21")).toEqual({ profile: "cinema4d-redshift", cinemaProject: true, cinemaVersion: "2024" });
    expect(dccOptions("3dsmax-vray", ["2024"], true, null)).toEqual({ profile: "3dsmax-vray", cinemaProject: false });
  });
});

describe("pet clips", () => {
  const clips = Array.from({ length: 12 }, (_, index) => `pets/dog/run_${index}`).concat(["idle"]);
  it("starts on the selection's clip, else idle, else the first", () => {
    expect(petClipChoice(clips, "pets/dog/run_3")).toBe("pets/dog/run_3");
    expect(petClipChoice(clips, "gone")).toBe("idle");
    expect(petClipChoice(["b", "c"], undefined)).toBe("b");
    expect(petClipChoice([], undefined)).toBeNull();
  });
  it.each([
    ["pets/dog/run_fast", true, "run fast"],
    ["idle", true, "Idle"],
    ["idle", false, "Покой"],
    ["pets/dog/walk", true, "Walk"],
    ["pets/hen/qux", true, "pets/hen/qux"],
  ])("labels %s (english %s) as %s", (clip, english, label) => {
    expect(petClipLabel(clip, english)).toBe(label);
  });
  it("searches id and label, keeping the selected clip", () => {
    expect(petClipsShown(clips, "RUN 1", "idle", true)).toEqual(["pets/dog/run_1", "pets/dog/run_10", "pets/dog/run_11", "idle"]);
    expect(petClipsShown([...clips, "trot"], "ходьба", null, false)).toEqual([]);
    expect(petClipsShown([...clips, "walk"], "ходьба", null, false)).toEqual(["walk"]);
    expect(petClipsShown(clips.slice(0, 5), "zzz", null, true)).toHaveLength(5);
  });
});

describe("screenshot names", () => {
  it.each([
    ["a weapon", { id: "skin-a7e098fc5154", defindex: 522, paintindex: 417 }, "Velmora-skin-a7e098fc5154-42.png"],
    ["a sticker", { id: "sticker-9" }, "Velmora-sticker-9.png"],
    ["an agent", { id: "agent-sas" }, "Velmora-agent-sas.png"],
    ["a pet", { id: "pet-3" }, "Velmora-pet-3.png"],
  ])("%s", (_name, item, expected) => {
    expect(screenshotName(item, { seed: 42 })).toBe(expected);
  });
  it("shows the last path component of either slash", () => {
    expect(fileNameOf("C:\\Users\\me\\shot.png")).toBe("shot.png");
    expect(fileNameOf("/home/me/W/shot.png")).toBe("shot.png");
  });
});
