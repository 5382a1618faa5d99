import { afterEach, describe, expect, it, vi } from "vitest";
import { prepareAgentClip, readModelFile } from "../../src/shared/modelCommands";
import { checkStudioScene, prepareOnStudio, resetStudioClient, studioRequestId } from "../../src/shared/studioClient";
import { BROWSER_SERVER, HEX64, installFakes, studioScene } from "./fakes";

const BASE = "https://studio.example/velmora/studio-api/";
const components = { [`${BROWSER_SERVER}/v2/components.json`]: { version: 2, revision: "rev-7" } };
const AGENT_KEY = "d".repeat(64);
const hex = (n: number) => n.toString(16).padStart(64, "0");

afterEach(() => {
  vi.unstubAllGlobals();
  resetStudioClient();
});

describe("studio scene test", () => {
  const good = studioScene();
  it.each([
    ["a short key", { ...good, key: "abc" }],
    ["an upper-case key", { ...good, key: "A".repeat(64) }],
    ["a main file not in files", { ...good, result: { model: "other.glb" } }],
    ["a blob path outside the blob folder", { ...good, files: { "model.glb": { catalogue: "v1/other/x.glb" } } }],
    ["a generated name that leaves the scene folder", { ...good, files: { "model.glb": { generated: "../../model.glb" } } }],
    ["files as an array", { ...good, files: [] }],
  ])("refuses %s", (_name, scene) => {
    expect(() => checkStudioScene(scene)).toThrow("The server returned an invalid scene.");
  });

  it("accepts a clip scene named by its asset", () => {
    expect(() => checkStudioScene({ ...good, result: { asset: "model.glb" } })).not.toThrow();
  });
});

describe("studio client", () => {
  it("names a request by the hash of the revision and the body, and reuses the stored answer", async () => {
    const fake = installFakes({ desktop: false, resources: components, studio: () => ({ status: 200, json: studioScene() }) });
    const body = JSON.stringify({ kind: "prop", request: { propId: "pet-1" } });
    const id = await studioRequestId("rev-7", body);
    expect(id).toMatch(/^[0-9a-f]{64}$/);
    await prepareOnStudio(BROWSER_SERVER, "prop", { propId: "pet-1" });
    expect(fake.stored.has(`${BASE}requests/${id}`)).toBe(true);
    expect(JSON.parse(new TextDecoder().decode(fake.stored.get(`${BASE}recipes/${HEX64}`)))).toEqual({ kind: "prop", request: { propId: "pet-1" } });
    resetStudioClient();
    await prepareOnStudio(BROWSER_SERVER, "prop", { propId: "pet-1" });
    expect(fake.posts).toHaveLength(1);
  });

  it("joins identical requests into one prepare", async () => {
    const fake = installFakes({ desktop: false, resources: components, studio: () => ({ status: 200, json: studioScene() }) });
    await Promise.all([prepareOnStudio(BROWSER_SERVER, "model", { definitionIndex: 1, paintIndex: 2 }), prepareOnStudio(BROWSER_SERVER, "model", { definitionIndex: 1, paintIndex: 2 })]);
    expect(fake.posts).toHaveLength(1);
  });

  it("shows the service's error text, or its own when there is none", async () => {
    installFakes({ desktop: false, resources: components, studio: (body) => (body.kind === "prop" ? { status: 422, json: { error: "Unknown prop." } } : { status: 500, json: {} }) });
    await expect(prepareOnStudio(BROWSER_SERVER, "prop", { propId: "x" })).rejects.toThrow("Unknown prop.");
    await expect(prepareOnStudio(BROWSER_SERVER, "model", { definitionIndex: 1, paintIndex: 2 })).rejects.toThrow("Could not prepare this model.");
  });

  it("prepares a dropped agent again when its clip answers 409, then the clip", async () => {
    const clipScene = studioScene("e".repeat(64), { asset: "model.glb", clipName: "idle" });
    const fake = installFakes({
      desktop: false,
      resources: components,
      studio: (body, attempt) => {
        if (body.kind === "agent") return { status: 200, json: studioScene(AGENT_KEY) };
        return attempt === 1 ? { status: 409, json: { error: "agent gone" } } : { status: 200, json: clipScene };
      },
    });
    await prepareOnStudio(BROWSER_SERVER, "agent", { agentId: "agent-5" });
    await expect(prepareAgentClip(`web:${AGENT_KEY}`, "idle", "r1")).resolves.toMatchObject({ key: `web:${"e".repeat(64)}` });
    expect(fake.posts.map((post) => post.body.kind)).toEqual(["agent", "clip", "agent", "clip"]);
  });

  it("prepares a scene again when its generated file answers 404 and the recipe is known", async () => {
    const generatedAnswers = [404, "GLB"];
    const fake = installFakes({
      desktop: false,
      resources: { ...components, [`${BASE}assets/${HEX64}/model.glb`]: () => generatedAnswers.shift() },
      studio: () => ({ status: 200, json: studioScene() }),
    });
    await prepareOnStudio(BROWSER_SERVER, "prop", { propId: "pet-1" });
    const bytes = await readModelFile(`web:${HEX64}`, "model.glb");
    expect(new TextDecoder().decode(bytes)).toBe("GLB");
    expect(fake.posts).toHaveLength(2);
  });

  it("passes a 404 on when no recipe is known", async () => {
    installFakes({ desktop: false, resources: { ...components, [`${BASE}assets/${HEX64}/manifest.json`]: studioScene() } });
    await expect(readModelFile(`web:${HEX64}`, "model.glb")).rejects.toMatchObject({ status: 404 });
  });

  it("refuses a malformed key and a file the scene does not list", async () => {
    installFakes({ desktop: false, resources: { [`${BASE}assets/${HEX64}/manifest.json`]: studioScene() } });
    await expect(readModelFile("web:xyz", "model.glb")).rejects.toThrow("Invalid browser model ID.");
    await expect(readModelFile(`web:${HEX64}`, "other.glb")).rejects.toThrow("The scene is missing a requested resource.");
  });

  it("keeps 128 scenes and reads a dropped one's manifest from the server", async () => {
    let next = 0;
    const fake = installFakes({
      desktop: false,
      resources: { ...components, [`${BASE}assets/${hex(0)}/manifest.json`]: studioScene(hex(0)) },
      studio: () => ({ status: 200, json: studioScene(hex(next++)) }),
    });
    for (let i = 0; i < 129; i += 1) await prepareOnStudio(BROWSER_SERVER, "prop", { propId: `p${i}` });
    await readModelFile(`web:${hex(128)}`, "paint.png").catch(() => {});
    expect(fake.reads).not.toContain(`${BASE}assets/${hex(128)}/manifest.json`);
    await readModelFile(`web:${hex(0)}`, "paint.png").catch(() => {});
    expect(fake.reads).toContain(`${BASE}assets/${hex(0)}/manifest.json`);
  });
});
