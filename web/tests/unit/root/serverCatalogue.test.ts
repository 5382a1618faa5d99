import { afterEach, describe, expect, it, vi } from "vitest";
import type { CatalogItem } from "../../../src/model/catalog/items";
import {
  agentLibraryPath, hasServerAgentWeapon, hasServerViewmodel, isAvailableOnServer, isComponentsIndex, loadComponentsIndex, narrowCatalogue,
  readComponentsIndex, type Components, type IndexReport,
} from "../../../src/main/root/serverCatalogue";
import { BROWSER_SERVER, Failure, installFakes } from "../fakes";

afterEach(() => vi.unstubAllGlobals());

const SERVER = "https://models.example/velmora/catalog";
const EMPTY = {
  version: 2, revision: "r1", models: {}, weapons: {}, gloves: {}, agentPresets: {}, appearances: {}, paints: {}, props: {}, agents: {}, agentClips: {}, viewmodels: {},
};
const index = (extra: Partial<Record<keyof Components, unknown>> = {}) => ({ ...EMPTY, ...extra }) as Components;
const item = (fields: Partial<CatalogItem>): CatalogItem => ({ id: "x", name: "X", originalName: "X", category: "rifles", ...fields });
const redline = item({ id: "ak-redline", defindex: 7, paintindex: 282 });

describe("components index shape", () => {
  it.each([
    ["the publisher's index with extra keys", { ...EMPTY, agentLibrary: null, images: {}, publishedAt: "x" }, true],
    ["sections written as arrays", { ...EMPTY, props: [], agents: [] }, true],
    ["version 3", { ...EMPTY, version: 3 }, false],
    ["no revision", { ...EMPTY, revision: undefined }, false],
    ["a numeric revision", { ...EMPTY, revision: 7 }, false],
    ["props null", { ...EMPTY, props: null }, false],
    ["no props", Object.fromEntries(Object.entries(EMPTY).filter(([key]) => key !== "props")), false],
    ["an array", [EMPTY], false],
  ])("%s", (_, value, valid) => {
    expect(isComponentsIndex(value)).toBe(valid);
  });

  it.each([
    ["not UTF-8", new Uint8Array([0x7b, 0xff, 0x7d])],
    ["not JSON", new TextEncoder().encode("{")],
    ["the wrong shape", new TextEncoder().encode(JSON.stringify({ version: 2 }))],
  ])("refuses bytes that are %s", async (_, bytes) => {
    installFakes({ desktop: true, answers: { read_remote_asset: bytes } });
    await expect(readComponentsIndex(SERVER)).rejects.toThrow("Сервер вернул некорректный каталог.");
  });

  it("reads the stored copy only on request", async () => {
    const fake = installFakes({ desktop: true, answers: { read_remote_asset: new TextEncoder().encode(JSON.stringify(EMPTY)) } });
    await readComponentsIndex(SERVER, true);
    await readComponentsIndex(SERVER);
    expect(fake.calls.map((call) => call.args)).toEqual([
      { baseUrl: SERVER, path: "v2/components.json", kind: "cachedcatalogue" },
      { baseUrl: SERVER, path: "v2/components.json", kind: "catalogue" },
    ]);
  });

  it.each([
    [null, "v2/agent-library.json"],
    [42, "v2/agent-library.json"],
    ["v2/agents/library-7.json", "v2/agents/library-7.json"],
  ])("agent library %j is read from %s", (agentLibrary, path) => {
    expect(agentLibraryPath(index({ agentLibrary }))).toBe(path);
  });
});

describe("availability on the server", () => {
  const cases: [string, CatalogItem, Components, boolean][] = [
    ["a finish with model and paint", redline, index({ appearances: { "7-282": { legacy: false } }, models: { "7-0": {} }, paints: { "7-282": {} } }), true],
    ["a finish without its paint", redline, index({ appearances: { "7-282": { legacy: false } }, models: { "7-0": {} } }), false],
    ["a finish without its appearance", redline, index({ models: { "7-0": {} }, paints: { "7-282": {} } }), false],
    ["a legacy finish with only the modern model", redline, index({ appearances: { "7-282": { legacy: true } }, models: { "7-0": {} }, paints: { "7-282": {} } }), false],
    ["a legacy finish with the legacy model", redline, index({ appearances: { "7-282": { legacy: true } }, models: { "7-1": {} }, paints: { "7-282": {} } }), true],
    ["a vanilla item without a paints entry", item({ defindex: 7, paintindex: 0 }), index({ appearances: { "7-0": { legacy: false } }, models: { "7-0": {} } }), true],
    ["an agent with body and idle", item({ id: "agent-1", category: "agents" }), index({ agents: { "agent-1": { body: "b" } }, agentPresets: { "0": { idle: "i" } } }), true],
    ["an agent without the unarmed idle", item({ id: "agent-1", category: "agents" }), index({ agents: { "agent-1": { body: "b" } } }), false],
    ["a prop with a model", item({ id: "keychain-38", category: "charms" }), index({ props: { "keychain-38": { model: "m" } } }), true],
    ["a prop with only a picture", item({ id: "case-1", category: "cases" }), index({ images: { "case-1": "i.webp" } }), true],
    ["a prop with neither", item({ id: "case-1", category: "cases" }), index({ props: { "case-1": {} } }), false],
  ];
  it.each(cases)("%s", (_, shown, components, available) => {
    expect(isAvailableOnServer(shown, components)).toBe(available);
  });

  it("turns the local model off for a prop the server offers only as a picture", () => {
    const charm = item({ id: "keychain-1", category: "charms", localProp: true });
    const modelled = item({ id: "keychain-38", category: "charms", localProp: true });
    const missing = item({ id: "keychain-2", category: "charms", localProp: true });
    const narrowed = narrowCatalogue([charm, missing, modelled], index({ images: { "keychain-1": "i" }, props: { "keychain-38": { model: "m" } } }));
    expect(narrowed.map((shown) => [shown.id, shown.localProp])).toEqual([["keychain-1", false], ["keychain-38", true]]);
  });

  it("tells which weapons can arm an agent or show in first person", () => {
    const components = index({ appearances: { "7-282": { legacy: false } }, weapons: { "7-0": {} }, viewmodels: { "7-0": {} }, agentPresets: { "7": { idle: "i" } } });
    expect([hasServerAgentWeapon(redline, components), hasServerViewmodel(redline, components)]).toEqual([true, true]);
    const noPreset = index({ ...components, agentPresets: {} });
    expect([hasServerAgentWeapon(redline, noPreset), hasServerViewmodel(redline, noPreset)]).toEqual([false, true]);
  });
});

describe("loading the index", () => {
  const body = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));
  const load = async (answers: unknown[], alive = () => true) => {
    installFakes({ desktop: true, answers: { read_remote_asset: () => answers.shift() } });
    const reports: IndexReport[] = [];
    await loadComponentsIndex(SERVER, (update) => reports.push(update), alive);
    return reports;
  };

  it("shows the stored copy, then the fresh one", async () => {
    const reports = await load([body({ ...EMPTY, revision: "old" }), body(EMPTY)]);
    expect(reports.map((report) => report.data?.revision)).toEqual(["old", "r1"]);
  });

  it("keeps the stored copy silently when the fresh read fails", async () => {
    const reports = await load([body({ ...EMPTY, revision: "old" }), new Failure("Сервер недоступен")]);
    expect(reports).toEqual([{ data: expect.objectContaining({ revision: "old" }) }]);
  });

  it("reports the fresh failure's text without a stored copy", async () => {
    expect(await load([new Failure("No offline copy is available yet."), new Failure("Сервер не отвечает")])).toEqual([{ error: "Сервер не отвечает" }]);
    expect(await load([new Failure("x"), body({ version: 2 })])).toEqual([{ error: "Сервер вернул некорректный каталог." }]);
  });

  it("drops results for a server no longer in use", async () => {
    expect(await load([body(EMPTY), body(EMPTY)], () => false)).toEqual([]);
  });

  it("reads the browser edition's index from the page's own origin", async () => {
    const fake = installFakes({ desktop: false, resources: { [`${BROWSER_SERVER}/v2/components.json`]: EMPTY } });
    await expect(readComponentsIndex(BROWSER_SERVER)).resolves.toMatchObject({ revision: "r1" });
    expect(fake.reads).toEqual([`${BROWSER_SERVER}/v2/components.json`]);
  });
});
