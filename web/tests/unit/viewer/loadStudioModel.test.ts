import { afterEach, describe, expect, it, vi } from "vitest";
import { prepareCatalog, type CatalogItem } from "../../../src/model/catalog/items";
import type { ServerContext } from "../../../src/shared/modelCommands";
import {
  MODEL_LOAD_FAILED,
  NO_LOCAL_MODEL,
  loadStudioModel,
  type StudioLoad,
} from "../../../src/viewer/inspect/loadStudioModel";
import { studioModelKey, type StudioModelRequest } from "../../../src/viewer/inspect/modelRequest";
import { MODEL_OUTSIDE_FILE } from "../../../src/viewer/inspect/parseModel";
import { MATERIAL_READ_FAILED } from "../../../src/viewer/models/modelLoader";
import { boxMesh, buildGlb } from "../../glb";
import { Failure, SERVER_KEY, installFakes, type Answers } from "../fakes";

const LOCAL: ServerContext = { server: null, clientOnly: false };
const SERVER: ServerContext = { server: "https://models.example/velmora/catalog", clientOnly: false };
const LOCAL_KEY = "00112233445566ff-7-44";

const item = (fields: Partial<CatalogItem> & { id: string }): CatalogItem => ({ name: fields.id, originalName: fields.id, category: "rifles", ...fields });
const RIFLE = item({ id: "skin-ak", defindex: 7, paintindex: 44 });
const VANILLA = item({ id: "skin-ak-vanilla", defindex: 7, paintindex: 0 });
const GLOVES = item({ id: "skin-glove", category: "gloves", defindex: 5030, paintindex: 10 });
const AGENT = item({ id: "agent-5", category: "agents", localProp: true });
const PET = item({ id: "pet-3", category: "pets", localProp: true });
const ODD_PROP = item({ id: "figurine-9", category: "other", localProp: true });
const STICKER = item({ id: "sticker-12", category: "stickers", localIcon: true });
const KNIFE = item({ id: "skin-knife", category: "knives", defindex: 522, paintindex: 417 });
// Base items as the catalogue merges them: a weapon whose entry names its definition, and gloves whose entry does not.
const [BASE_AK, BASE_GLOVES] = ["base_weapon-weapon_ak47", "base_weapon-studded_bloodhound_gloves"].map(
  (id) =>
    prepareCatalog([{ id, name: id, originalName: id, category: "other", group: "Базовые модели" }], {
      "base_weapon-weapon_ak47": { icon: true, model: true, definitionIndex: 7 },
      "base_weapon-studded_bloodhound_gloves": { model: true },
    }).find((merged) => merged.id === id)!,
);

/** A 2 × 1 × 0.5 box from the origin. */
const BOX_GLB = buildGlb({ meshes: [boxMesh("body", [0, 0, 0], [2, 1, 0.5])] });

afterEach(() => vi.unstubAllGlobals());

function readAnswer(files: Record<string, Uint8Array | Failure>) {
  return (args: { asset: string }) => files[args.asset] ?? new Failure(`no asset ${args.asset}`);
}

const request = (fields: Partial<StudioModelRequest> & { item: CatalogItem }): StudioModelRequest => ({ attempt: 0, ...fields });

describe("the model request key", () => {
  const cases: [string, StudioModelRequest, string][] = [
    ["weapon", request({ item: RIFLE }), "7:44:::0::::::"],
    ["gloves", request({ item: GLOVES, attempt: 2 }), "5030:10::1:2::::::"],
    ["agent with weapon and gloves", request({ item: AGENT, agentWeapon: KNIFE, glove: GLOVES }), "::agent-5::0:522:417:5030:10::"],
    ["agent without weapon", request({ item: AGENT, glove: GLOVES }), "::agent-5::0:::5030:10::"],
    ["a loadout weapon does not touch a rifle's key", request({ item: RIFLE, agentWeapon: KNIFE }), "7:44:::0::::::"],
    ["pet", request({ item: PET }), "::pet-3::0::::::"],
    ["native sticker with its wear", request({ item: STICKER, stickerWear: 0.25 }), "::::0:::::sticker-12:0.25"],
  ];
  it.each(cases)("%s", (_name, input, key) => expect(studioModelKey(input)).toBe(key));

  it("changes with the sticker wear and the attempt", () => {
    const base = studioModelKey(request({ item: STICKER, stickerWear: 0.1 }));
    expect(studioModelKey(request({ item: STICKER, stickerWear: 0.2 }))).not.toBe(base);
    expect(studioModelKey(request({ item: STICKER, stickerWear: 0.1, attempt: 1 }))).not.toBe(base);
  });
});

describe("loadStudioModel", () => {
  const loaded: StudioLoad[] = [];
  afterEach(() => loaded.splice(0).forEach((load) => load.release()));
  const load = async (input: StudioModelRequest, source: ServerContext, signal?: AbortSignal) => {
    const result = await loadStudioModel(input, { source, signal });
    loaded.push(result);
    return result;
  };

  const prepareCases: [string, StudioModelRequest, ServerContext, string, unknown][] = [
    ["weapon from local files", request({ item: RIFLE }), LOCAL, "prepare_local_model", { request: { definitionIndex: 7, paintIndex: 44 } }],
    ["weapon from the server", request({ item: RIFLE }), SERVER, "prepare_server_model", { baseUrl: SERVER.server, request: { definitionIndex: 7, paintIndex: 44 }, progress: expect.anything() }],
    [
      "agent with a knife from local files", request({ item: AGENT, agentWeapon: KNIFE }), LOCAL,
      "prepare_local_agent", { request: { propId: "agent-5", weaponDefinitionIndex: 522, weaponPaintIndex: 417 } },
    ],
    ["agent without weapon from the server", request({ item: AGENT }), SERVER, "prepare_server_agent", { baseUrl: SERVER.server, request: { propId: "agent-5" }, progress: expect.anything() }],
    ["pet", request({ item: PET }), LOCAL, "prepare_local_prop", { propId: "pet-3" }],
    ["a prop with an unknown prefix", request({ item: ODD_PROP }), SERVER, "prepare_server_prop", { baseUrl: SERVER.server, propId: "figurine-9", progress: expect.anything() }],
    ["a base weapon from local files", request({ item: BASE_AK }), LOCAL, "prepare_local_model", { request: { definitionIndex: 7, paintIndex: 0 } }],
    ["a base weapon from the server", request({ item: BASE_AK }), SERVER, "prepare_server_model", { baseUrl: SERVER.server, request: { definitionIndex: 7, paintIndex: 0 }, progress: expect.anything() }],
    ["base gloves from local files", request({ item: BASE_GLOVES }), LOCAL, "prepare_local_prop", { propId: "base_weapon-studded_bloodhound_gloves" }],
    [
      "base gloves from the server", request({ item: BASE_GLOVES }), SERVER,
      "prepare_server_prop", { baseUrl: SERVER.server, propId: "base_weapon-studded_bloodhound_gloves", progress: expect.anything() },
    ],
  ];
  it.each(prepareCases)("prepares %s with its command, then reads the model", async (_name, input, source, command, args) => {
    const answer = { key: LOCAL_KEY, model: "model.glb" };
    const fake = installFakes({
      desktop: true,
      answers: {
        [command]: answer,
        read_local_model: readAnswer({ "model.glb": BOX_GLB }),
      },
    });
    await load(input, source);
    expect(fake.calls.map((call) => call.name)).toEqual([command, "read_local_model"]);
    expect(fake.calls[0].args).toEqual(args);
    expect(fake.calls[1].args).toEqual({ key: LOCAL_KEY, asset: "model.glb" });
  });

  it("fits the model: centred, 3.7 over the largest side, no vertical axis", async () => {
    installFakes({ desktop: true, answers: { prepare_local_model: { key: LOCAL_KEY, model: "model.glb" }, read_local_model: readAnswer({ "model.glb": BOX_GLB }) } });
    const { geometry } = await load(request({ item: RIFLE }), LOCAL);
    expect(geometry.fit.shift.toArray()).toEqual([-1, -0.5, -0.25]);
    expect(geometry.fit.scale).toBeCloseTo(3.7 / 2, 6);
    expect(geometry.fit.verticalAxis).toBe(false);
    expect(geometry.fit.grounding).toBeUndefined();
    expect(geometry.clips).toEqual([]);
  });

  it("walks and runs in place; other clips keep their root motion; a pet stands on its floor", async () => {
    const motion = { node: "root_motion", times: [0, 0.5, 1], values: [0, 0, 0, 1, 0.2, 3, 2, 0.4, 6] };
    const glb = buildGlb({
      meshes: [boxMesh("body", [-0.5, 0, -1], [0.5, 2, 1])],
      nodes: ["root_motion"],
      animations: [
        { name: "anim_walk", ...motion },
        { name: "anim_dash", ...motion },
      ],
    });
    installFakes({
      desktop: true,
      answers: {
        prepare_local_prop: { key: LOCAL_KEY, model: "pet.glb", animations: { walk: "anim_walk", dash: "anim_dash", run: "missing" } },
        read_local_model: readAnswer({ "pet.glb": glb }),
      },
    });
    const { geometry } = await load(request({ item: PET }), LOCAL);
    expect(geometry.clips.map((clip) => clip.id)).toEqual(["walk", "dash"]);
    const track = (id: string) => Array.from(geometry.clips.find((clip) => clip.id === id)!.clip.tracks[0].values);
    expect(track("walk")).toEqual([0, 0, 0, 0, 0.2, 0, 0, 0.4, 0].map(Math.fround));
    expect(track("dash")).toEqual(motion.values.map(Math.fround));
    // With clips the largest side takes 3.1; the box is 2 deep and 1 wide.
    expect(geometry.fit.scale).toBeCloseTo(3.1 / 2, 6);
    expect(geometry.fit.verticalAxis).toBe(true);
    expect(geometry.fit.grounding?.floor).toBeCloseTo(-1 * (3.1 / 2), 6);
    expect(geometry.fit.grounding?.radius).toBeCloseTo(Math.min(0.75, 0.22 * 2 * (3.1 / 2)), 6);
  });

  it("reads the finish material texts beside the model; an unreadable one becomes a warning", async () => {
    const paint = { vmat: "paint.vmat", inputs: "inputs.vmat", images: { "paint/p.png": "p" }, style: 7, legacy: false, min: 0, max: 1 };
    const encoder = new TextEncoder();
    const fake = installFakes({
      desktop: true,
      answers: {
        prepare_local_agent: { key: LOCAL_KEY, model: "agent.glb", paint, weaponPaint: { ...paint, vmat: "broken.vmat" } },
        read_local_model: readAnswer({ "agent.glb": BOX_GLB, "paint.vmat": encoder.encode('"F_PAINT_STYLE" "6"'), "inputs.vmat": encoder.encode("ввод") }),
      },
    });
    const { geometry } = await load(request({ item: AGENT }), LOCAL);
    expect(geometry.manifest.paint).toEqual({ ...paint, vmat: '"F_PAINT_STYLE" "6"', inputs: "ввод" });
    expect(geometry.manifest.weaponPaint).toBeUndefined();
    expect(geometry.manifest.weaponPaintError).toBe(MATERIAL_READ_FAILED);
    expect(geometry.manifest.paintError).toBeUndefined();
    const assets = new Set(fake.calls.filter((call) => call.name === "read_local_model").map((call) => (call.args as { asset: string }).asset));
    expect(assets).toEqual(new Set(["agent.glb", "paint.vmat", "inputs.vmat", "broken.vmat"]));
  });

  describe("leases a server-built entry once and releases it once", () => {
    const leases = (fake: { calls: { name: string; args: any }[] }) => fake.calls.filter((call) => call.name === "lease_asset_cache").map((call) => call.args);

    it("while shown, and on release", async () => {
      const fake = installFakes({ desktop: true, answers: { prepare_server_model: { key: SERVER_KEY, model: "model.glb" }, read_local_model: readAnswer({ "model.glb": BOX_GLB }) } });
      const shown = await loadStudioModel(request({ item: RIFLE }), { source: SERVER });
      const taken = leases(fake);
      expect(taken).toEqual([{ token: expect.any(String), key: SERVER_KEY }]);
      shown.release();
      shown.release();
      expect(leases(fake)).toEqual([taken[0], { token: taken[0].token, key: null }]);
    });

    it("when reading fails, with the back end's text", async () => {
      const fake = installFakes({ desktop: true, answers: { prepare_server_model: { key: SERVER_KEY, model: "model.glb" }, read_local_model: new Failure("Не удалось прочитать файл модели: нет файла") } });
      await expect(loadStudioModel(request({ item: RIFLE }), { source: SERVER })).rejects.toThrow("Не удалось прочитать файл модели: нет файла");
      expect(leases(fake).map((args) => args.key)).toEqual([SERVER_KEY, null]);
    });

    it("when the view moved on before the load finished", async () => {
      const abort = new AbortController();
      let finishRead: (bytes: Uint8Array) => void = () => {};
      const fake = installFakes({
        desktop: true,
        answers: {
          prepare_server_model: { key: SERVER_KEY, model: "model.glb" },
          read_local_model: () => new Promise<Uint8Array>((resolve) => (finishRead = resolve)),
        } as Answers,
      });
      const late = loadStudioModel(request({ item: RIFLE }), { source: SERVER, signal: abort.signal });
      await vi.waitFor(() => expect(fake.calls.some((call) => call.name === "read_local_model")).toBe(true));
      abort.abort();
      finishRead(BOX_GLB);
      await expect(late).rejects.toMatchObject({ name: "AbortError" });
      expect(leases(fake).map((args) => args.key)).toEqual([SERVER_KEY, null]);
    });

    it("never for a local key", async () => {
      const fake = installFakes({ desktop: true, answers: { prepare_local_model: { key: LOCAL_KEY, model: "model.glb" }, read_local_model: readAnswer({ "model.glb": BOX_GLB }) } });
      (await load(request({ item: RIFLE }), LOCAL)).release();
      expect(leases(fake)).toEqual([]);
    });
  });

  const failures: [string, StudioModelRequest, Answers, string][] = [
    ["an item without a model", request({ item: item({ id: "case-1", category: "cases" }) }), {}, NO_LOCAL_MODEL],
    ["a preparation failure", request({ item: RIFLE }), { prepare_local_model: new Failure("Не удалось подготовить модель: ошибка") }, "Не удалось подготовить модель: ошибка"],
    ["a failure without text", request({ item: RIFLE }), { prepare_local_model: new Failure("") }, MODEL_LOAD_FAILED],
    [
      "a model that names an outside file",
      request({ item: VANILLA }),
      {
        prepare_local_model: { key: LOCAL_KEY, model: "model.glb" },
        read_local_model: readAnswer({ "model.glb": buildGlb({ meshes: [boxMesh("body", [0, 0, 0], [1, 1, 1])], bufferUri: "http://127.0.0.1:9/steal.bin" }) }),
      },
      MODEL_OUTSIDE_FILE,
    ],
    ["bytes that are not a model", request({ item: VANILLA }), { prepare_local_model: { key: LOCAL_KEY, model: "m" }, read_local_model: readAnswer({ m: new Uint8Array([1, 2, 3, 4]) }) }, "Файл модели не распознан как glTF."],
  ];
  it.each(failures)("fails with the text of %s", async (_name, input, answers, text) => {
    installFakes({ desktop: true, answers });
    await expect(loadStudioModel(input, { source: LOCAL })).rejects.toThrow(text);
  });
});
