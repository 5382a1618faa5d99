import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CatalogItem } from "../../../src/model/catalog/items";
import { C4_ITEM, fileRequests, planExportItems } from "../../../src/model/export/exportPlan";
import type { ExportSelection } from "../../../src/model/export/exportTypes";
import { DEFAULT_ANIMATION, type AgentLoadout } from "../../../src/model/loadouts/loadoutRecord";
import type { SceneDocument } from "../../../src/model/scenes/sceneDocument";
import { exportRequest, runModelExport, type ExportProgressReport } from "../../../src/main/export/runModelExport";
import { Failure, installFakes, type Answers } from "../fakes";

// The two assembly chunks build real GLBs in a browser; here they hand back marked bytes.
const built: string[] = [];
vi.mock("../../../src/viewer/export/exportModel", () => ({
  makeModelExporter: () => async (entry: { name: string }, signal: AbortSignal) => {
    built.push(entry.name);
    await exporterHook(entry.name, signal);
    return new TextEncoder().encode(`glb:${entry.name}`).buffer;
  },
}));
vi.mock("../../../src/viewer/export/sceneAssembly", () => ({
  exportSceneDocument: async (scene: SceneDocument, _c: unknown, _s: unknown, _l: unknown, onProgress: (d: number, t: number, n: string) => void, write: (b: ArrayBuffer, p: number) => Promise<void>) => {
    for (const [index, actor] of scene.actors.entries()) {
      onProgress(index, scene.actors.length + 1, actor.loadout.name);
      await write(new TextEncoder().encode(`actor:${actor.id}`).buffer, index + 1);
    }
    onProgress(scene.actors.length, scene.actors.length + 1, scene.name);
    await write(new TextEncoder().encode("scene").buffer, 0);
  },
}));
let exporterHook: (name: string, signal: AbortSignal) => Promise<void> = async () => {};

const item = (id: string, extra: Partial<CatalogItem> = {}): CatalogItem => ({ id, name: id, originalName: `Original ${id}`, category: "other", ...extra });
const AGENT = item("agent-sas", { category: "agents", localProp: true, originalName: "SAS Agent" });
const KNIFE = item("skin-knife", { category: "knives", defindex: 522, paintindex: 417, originalName: "★ Stiletto Knife | Doppler · Black Pearl" });
const GLOVES = item("skin-gloves", { category: "gloves", defindex: 5030, paintindex: 10 });
const STICKER = item("sticker-7", { category: "stickers", localIcon: true });
const CASE = item("case-1", { category: "cases" });
const catalogue = new Map([AGENT, KNIFE, GLOVES, STICKER, CASE].map((entry) => [entry.id, entry]));
const finish = { seed: 3, float: 0.02 };

function loadout(extra: Partial<AgentLoadout> = {}): AgentLoadout {
  return {
    id: "l1", name: "My loadout", agentId: AGENT.id, agentName: "SAS", weapon: { itemId: KNIFE.id, name: "Knife · Pearl", finish },
    gloves: null, animation: { ...DEFAULT_ANIMATION }, ...extra,
  };
}

function scene(actors = 1): SceneDocument {
  return {
    version: 2, id: "s1", name: "Scene one", duration: 4,
    actors: Array.from({ length: actors }, (_, index) => ({
      id: `a${index}`, loadout: loadout({ name: `Loadout ${index}` }), position: [0, 0, 0], rotation: [0, 0, 0],
      start: 0, trim: 0, length: 2, speed: 1, loop: true,
      clips: [{ id: "c", animation: { ...DEFAULT_ANIMATION }, start: 0, trim: 0, length: 2, speed: 1, loop: true, blend: 0 }],
    })),
  };
}

describe("the export plan", () => {
  it("plans a loadout as combined, agent and weapon files, and gloves only when set", () => {
    const plan = planExportItems({ loadout: loadout() }, catalogue, "en");
    expect(plan.map((entry) => [entry.name, entry.item.id, entry.combined ?? false])).toEqual([
      ["My loadout", AGENT.id, true], ["SAS", AGENT.id, false], ["Knife · Pearl", KNIFE.id, false],
    ]);
    expect(plan[0].weapon?.cosmetics).toMatchObject({ stickers: expect.any(Array), charms: expect.any(Array) });
    const withGloves = planExportItems({ loadout: loadout({ gloves: { itemId: GLOVES.id, name: "Gloves", finish } }) }, catalogue, "en");
    expect(withGloves.map((entry) => entry.item.id)).toEqual([AGENT.id, AGENT.id, KNIFE.id, GLOVES.id]);
  });

  it("plans a scene of one actor as the scene plus the actor, the scene first", () => {
    const selection = { scene: scene(1) };
    const plan = planExportItems(selection, catalogue, "en");
    expect(plan.map((entry) => [entry.name, entry.combined])).toEqual([["Loadout 0", false]]);
    expect(fileRequests(selection, plan)).toEqual([
      { name: "Scene one", combined: true, animated: true },
      { name: "Loadout 0", combined: false, animated: true },
    ]);
  });

  it("resolves the C4 to its equipment item", () => {
    const plan = planExportItems({ loadout: loadout({ weapon: { itemId: "agent-equipment-c4", name: "C4", finish } }) }, catalogue, "en");
    expect(plan[2].item).toBe(C4_ITEM);
    expect(plan[0].weapon?.item).toEqual({ id: "agent-equipment-c4", name: "C4", originalName: "C4", category: "other", defindex: 49, paintindex: 0 });
  });

  it.each([
    ["a missing agent", { loadout: loadout({ agentId: "agent-gone" }) }, "en", "The saved agent model is unavailable."],
    ["a missing agent (ru)", { loadout: loadout({ agentId: "agent-gone" }) }, "ru", "Модель сохранённого агента недоступна."],
    ["gear without indexes", { loadout: loadout({ gloves: { itemId: CASE.id, name: "Case", finish } }) }, "en", "The model for “Case” is unavailable."],
    ["unknown gear (ru)", { loadout: loadout({ weapon: { itemId: "skin-gone", name: "Gone", finish } }) }, "ru", "Модель «Gone» недоступна."],
    ["an item without a model", { item: CASE, finish }, "en", "This item has no 3D model."],
  ] as [string, ExportSelection, "en" | "ru", string][])("refuses %s", (_name, selection, language, message) => {
    expect(() => planExportItems(selection, catalogue, language)).toThrow(message);
  });

  it("gives single agents the idle preset and marks animated files", () => {
    const [agent] = planExportItems({ item: AGENT, finish }, catalogue, "en");
    expect(agent.animation).toEqual({ source: "preset", clip: "idle", label: "Idle", loop: true });
    const [sticker] = planExportItems({ item: STICKER, finish }, catalogue, "en");
    expect(fileRequests({ item: STICKER, finish }, [sticker, agent])).toEqual([
      { name: "Original sticker-7", combined: false, animated: false },
      { name: "SAS Agent", combined: false, animated: true },
    ]);
  });
});

describe("the begin request", () => {
  const files = [{ name: "x", combined: false, animated: false }];
  it.each([
    ["unreal goes as FBX with its profile", "unreal", undefined, { format: "fbx", materialProfile: "unreal-engine-5", cinemaProject: false }],
    ["DAE carries its options", "dae", { profile: "cinema4d-redshift", cinemaProject: true, cinemaVersion: "2024" },
      { format: "dae", materialProfile: "cinema4d-redshift", cinemaProject: true, cinemaVersion: "2024" }],
    ["GLB has no profile", "glb", undefined, { format: "glb", cinemaProject: false }],
  ] as const)("%s", (_name, format, dcc, expected) => {
    expect(exportRequest("Name", format, true, files, dcc)).toEqual({ name: "Name", english: true, files, ...expected });
  });
});

describe("the export session as the page drives it", () => {
  let fake: ReturnType<typeof installFakes>;
  const reports: ExportProgressReport[] = [];
  const start = (answers: Answers) => {
    fake = installFakes({ desktop: true, answers: { begin_model_export: "session-1", finish_model_export: "/out/Result", ...answers } });
  };
  const names = () => fake.calls.map((call) => call.name);
  const run = (selection: ExportSelection, signal = new AbortController().signal, format: "glb" | "dae" = "glb") =>
    runModelExport(selection, format, catalogue, { server: null, clientOnly: false }, true, "en", (report) => reports.push(report), undefined, undefined, signal);

  beforeEach(() => {
    built.length = 0;
    reports.length = 0;
    exporterHook = async () => {};
  });
  afterEach(() => vi.unstubAllGlobals());

  it("begins, uploads each part raw with its headers, and finishes", async () => {
    start({});
    await expect(run({ item: KNIFE, finish })).resolves.toBe("/out/Result");
    expect(names()).toEqual(["begin_model_export", "write_export_glb", "finish_model_export"]);
    expect(fake.calls[0].args).toEqual({
      request: { name: KNIFE.originalName, format: "glb", english: true, cinemaProject: false, files: [{ name: KNIFE.originalName, combined: false, animated: false }] },
    });
    const upload = fake.calls[1];
    expect(upload.headers).toMatchObject({ "x-velmora-export": "session-1", "x-velmora-part": "0", "Content-Type": "application/octet-stream" });
    expect(new TextDecoder().decode(upload.args as Uint8Array)).toBe(`glb:${KNIFE.originalName}`);
    expect(fake.calls[2].args).toEqual({ id: "session-1", progress: { __velmoraChannel: expect.any(Number) } });
    expect(reports).toEqual([{ phase: "prepare", done: 0, total: 1, name: KNIFE.originalName }]);
  });

  it("forwards the back end's phase messages", async () => {
    start({
      finish_model_export: (args: { progress: { __velmoraChannel: number } }) => {
        fake.ipc.deliver({ kind: "channel", id: args.progress.__velmoraChannel, index: 0, message: { phase: "write", done: 1, total: 2 } });
        return "/out/R";
      },
    });
    await run({ item: KNIFE, finish });
    expect(reports.at(-1)).toEqual({ phase: "write", done: 1, total: 2 });
  });

  it("ends quietly when the folder picker is cancelled", async () => {
    start({ begin_model_export: null });
    await expect(run({ item: KNIFE, finish })).resolves.toBeNull();
    expect(names()).toEqual(["begin_model_export"]);
    expect(built).toEqual([]);
  });

  it("sends the abort at once when cancelled while preparing, and stops", async () => {
    start({});
    const controller = new AbortController();
    let abortsAtCancel = -1;
    exporterHook = async () => {
      controller.abort();
      abortsAtCancel = names().filter((name) => name === "abort_model_export").length;
      await new Promise((done) => setTimeout(done, 0));
    };
    await expect(run({ loadout: loadout() }, controller.signal)).rejects.toMatchObject({ name: "AbortError" });
    expect(abortsAtCancel).toBe(1);
    expect(fake.calls.find((call) => call.name === "abort_model_export")?.args).toEqual({ id: "session-1" });
    expect(names()).not.toContain("write_export_glb");
    expect(built).toHaveLength(1);
  });

  it.each([
    ["an upload", { write_export_glb: new Failure("Export session expired.") }, "Export session expired."],
    ["the finish", { finish_model_export: new Failure("The export is incomplete.") }, "The export is incomplete."],
  ])("sends the abort when %s fails, and passes the text on", async (_name, answers, text) => {
    start(answers);
    await expect(run({ item: KNIFE, finish })).rejects.toBe(text);
    expect(names().at(-1)).toBe("abort_model_export");
  });

  it("uploads a scene's actors as parts 1 … n before the scene as part 0", async () => {
    start({});
    await run({ scene: scene(2) });
    const parts = fake.calls.filter((call) => call.name === "write_export_glb").map((call) => call.headers["x-velmora-part"]);
    expect(parts).toEqual(["1", "2", "0"]);
    expect(fake.calls[0].args).toMatchObject({ request: { name: "Scene one", files: [{ combined: true }, { combined: false }, { combined: false }] } });
  });

  it("refuses an invalid scene before asking for a folder", async () => {
    start({});
    await expect(run({ scene: { ...scene(1), duration: 0 } })).rejects.toThrow("Invalid scene.");
    await expect(run({ scene: { ...scene(0) } })).rejects.toThrow("Add a loadout to the scene.");
    expect(names()).toEqual([]);
  });
});
