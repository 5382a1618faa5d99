import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  cancelAgentClip,
  detectCs2,
  isClientOnly,
  leaseCacheEntry,
  prepareAgent,
  prepareAgentClip,
  prepareModel,
  prepareProp,
  prepareViewmodel,
  readAgentLibrary,
  readModelFile,
  saveScreenshot,
  type ServerContext,
} from "../../src/shared/modelCommands";
import { resetStudioClient } from "../../src/shared/studioClient";
import { BROWSER_SERVER, HEX64, SERVER_KEY, installFakes, studioScene } from "./fakes";

const SERVER = "https://models.example/velmora/catalog";
const CHANNEL = { __velmoraChannel: expect.any(Number) };
const withServer: ServerContext = { server: SERVER, clientOnly: false };
const local: ServerContext = { server: null, clientOnly: false };
const browser: ServerContext = { server: BROWSER_SERVER, clientOnly: true };
const agentRequest = { propId: "agent-5", weaponDefinitionIndex: 7 };
const components = { [`${BROWSER_SERVER}/v2/components.json`]: { version: 2, revision: "rev-7" } };

afterEach(() => {
  vi.unstubAllGlobals();
  resetStudioClient();
});

describe("desktop roads send exactly their command and arguments", () => {
  const cases: [string, ServerContext, () => Promise<unknown>, string, unknown][] = [
    ["model with a server", withServer, () => prepareModel(withServer, 7, 44), "prepare_server_model", { baseUrl: SERVER, request: { definitionIndex: 7, paintIndex: 44 }, progress: CHANNEL }],
    ["model from local files", local, () => prepareModel(local, 7, 44), "prepare_local_model", { request: { definitionIndex: 7, paintIndex: 44 } }],
    [
      "viewmodel with a server", withServer, () => prepareViewmodel(withServer, 7, 44, 5030, 10),
      "prepare_server_viewmodel", { baseUrl: SERVER, request: { definitionIndex: 7, paintIndex: 44, gloveDefinitionIndex: 5030, glovePaintIndex: 10 }, progress: CHANNEL },
    ],
    [
      "viewmodel from local files", local, () => prepareViewmodel(local, 7, 44, 5030, 10),
      "prepare_local_viewmodel", { request: { definitionIndex: 7, paintIndex: 44, gloveDefinitionIndex: 5030, glovePaintIndex: 10 } },
    ],
    ["prop with a server", withServer, () => prepareProp(withServer, "pet-3"), "prepare_server_prop", { baseUrl: SERVER, propId: "pet-3", progress: CHANNEL }],
    ["prop from local files", local, () => prepareProp(local, "pet-3"), "prepare_local_prop", { propId: "pet-3" }],
    ["agent with a server", withServer, () => prepareAgent(withServer, agentRequest), "prepare_server_agent", { baseUrl: SERVER, request: agentRequest, progress: CHANNEL }],
    ["agent from local files", local, () => prepareAgent(local, agentRequest), "prepare_local_agent", { request: agentRequest }],
    [
      "animation library from local files", local, () => readAgentLibrary(local, "agent-5", 7),
      "local_agent_animation_library", { request: { propId: "agent-5", weaponDefinitionIndex: 7 } },
    ],
    ["clip of a server-built agent", local, () => prepareAgentClip(SERVER_KEY, "idle", "r1"), "prepare_server_agent_clip", { request: { key: SERVER_KEY, clipId: "idle" } }],
    ["clip of a local agent", local, () => prepareAgentClip("0011223344556677-c4-99", "idle", "r1"), "prepare_local_agent_clip", { request: { key: "0011223344556677-c4-99", clipId: "idle", requestId: "r1" } }],
    ["cancel a local clip", local, () => cancelAgentClip("0011223344556677-c4-99", "r1"), "cancel_local_agent_clip", { requestId: "r1" }],
    ["read a local model file", local, () => readModelFile("0011223344556677-7-44", "model.glb"), "read_local_model", { key: "0011223344556677-7-44", asset: "model.glb" }],
    ["detect CS2", local, () => detectCs2(), "steam_assets", {}],
    ["client-only flag", local, () => isClientOnly(), "remote_client_only", {}],
  ];
  it.each(cases)("%s", async (_name, _context, call, command, args) => {
    const fake = installFakes({ desktop: true, answers: { [command]: { key: "k" } } });
    await call();
    // Every call also tells the shell the page can take large raw answers beside the response.
    const headers = { "Content-Type": "application/json", "x-velmora-raw-transfer": "1" };
    expect(fake.calls).toEqual([{ name: command, args, headers }]);
  });
});

describe("browser road asks the studio service", () => {
  const cases: [string, () => Promise<unknown>, unknown][] = [
    ["model", () => prepareModel(browser, 7, 44), { kind: "model", request: { definitionIndex: 7, paintIndex: 44 } }],
    ["viewmodel", () => prepareViewmodel(browser, 7, 44, 5030, 10), { kind: "viewmodel", request: { definitionIndex: 7, paintIndex: 44, gloveDefinitionIndex: 5030, glovePaintIndex: 10 } }],
    ["prop", () => prepareProp(browser, "pet-3"), { kind: "prop", request: { propId: "pet-3" } }],
    ["agent", () => prepareAgent(browser, agentRequest), { kind: "agent", request: agentRequest }],
    ["clip of a studio agent", () => prepareAgentClip(`web:${HEX64}`, "idle", "r1"), { kind: "clip", request: { key: HEX64, clipId: "idle" } }],
  ];
  it.each(cases)("%s", async (_name, call, body) => {
    const fake = installFakes({ desktop: false, resources: components, studio: () => ({ status: 200, json: studioScene() }) });
    await expect(call()).resolves.toMatchObject({ key: `web:${HEX64}`, model: "model.glb" });
    expect(fake.posts.map((post) => post.body)).toEqual([body]);
    expect(fake.calls).toEqual([]);
  });
});

describe("roads that must not reach a local command", () => {
  it.each([
    ["desktop client-only without a server", true, { server: null, clientOnly: true }, "Укажите адрес сервера в настройках источника 3D."],
    ["browser without a server", false, { server: null, clientOnly: true }, "Укажите адрес сервера в настройках источника 3D."],
  ])("%s", async (_name, desktop, context, text) => {
    const fake = installFakes({ desktop });
    await expect(prepareModel(context, 1, 2)).rejects.toBe(text);
    await expect(readAgentLibrary(context, "agent-1", 1)).rejects.toBe(text);
    expect(fake.calls).toEqual([]);
  });

  it("reads a server agent's clip from the server manifest, never the local clip command", async () => {
    const key = `vps:${encodeURIComponent(SERVER)}:v1/agent/ctm_sas`;
    const fake = installFakes({
      desktop: true,
      answers: {
        read_remote_asset: (args: { path: string }) =>
          args.path === "v1/agent-clip/ctm_sas/idle/manifest.json"
            ? new TextEncoder().encode(JSON.stringify({ result: { asset: "clip.glb", clipName: "idle" }, files: { "clip.glb": "clip.glb" } }))
            : null,
      },
    });
    await expect(prepareAgentClip(key, "idle", "r1")).resolves.toMatchObject({ asset: "clip.glb", key: `vps:${encodeURIComponent(SERVER)}:v1/agent-clip/ctm_sas/idle` });
    expect(fake.calls.map((call) => call.name)).toEqual(["read_remote_asset"]);
    await cancelAgentClip(key, "r1");
    expect(fake.calls.map((call) => call.name)).toEqual(["read_remote_asset"]);
  });

  it("answers the local-archive text for a local clip key in the browser", async () => {
    installFakes({ desktop: false });
    await expect(prepareAgentClip("0011223344556677-c4-99", "idle", "r1")).rejects.toBe("Локальный архив CS2 доступен в приложении Linux.");
  });
});

describe("leases and small wrappers", () => {
  it("leases a server cache key and releases it once", async () => {
    const fake = installFakes({ desktop: true });
    const release = await leaseCacheEntry(SERVER_KEY);
    release();
    release();
    await vi.waitFor(() => expect(fake.calls).toHaveLength(2));
    const [lease, freed] = fake.calls.map((call) => call.args as { token: string; key: string | null });
    expect(lease).toEqual({ token: expect.stringMatching(/^[0-9a-f-]{36}$/), key: SERVER_KEY });
    expect(freed).toEqual({ token: lease.token, key: null });
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(fake.calls).toHaveLength(2);
  });

  it.each([
    ["a local key on the desktop", true, "0011223344556677-7-44"],
    ["a server key in the browser", false, SERVER_KEY],
  ])("does not lease %s", async (_name, desktop, key) => {
    const fake = installFakes({ desktop });
    (await leaseCacheEntry(key))();
    expect(fake.calls).toEqual([]);
  });

  it("sends a screenshot as an array of byte values", async () => {
    const fake = installFakes({ desktop: true, answers: { save_screenshot: "/home/u/shot.png" } });
    const answer = await saveScreenshot(new Blob([new Uint8Array([137, 80, 78, 71])]), "Velmora-skin-1-7.png", true);
    expect(answer).toBe("/home/u/shot.png");
    expect(fake.calls[0]).toMatchObject({ name: "save_screenshot", args: { png: [137, 80, 78, 71], suggestedName: "Velmora-skin-1-7.png", english: true } });
  });

  it("answers the browser edition's constants without any command", async () => {
    const fake = installFakes({ desktop: false });
    await expect(detectCs2()).resolves.toBeNull();
    await expect(isClientOnly()).resolves.toBe(true);
    expect(fake.calls).toEqual([]);
  });

  it("reads a local model file as raw bytes", async () => {
    installFakes({ desktop: true, answers: { read_local_model: new Uint8Array([103, 108, 84, 70]) } });
    const bytes = await readModelFile("0011223344556677-7-44", "model.glb");
    expect(new Uint8Array(bytes)).toEqual(new Uint8Array([103, 108, 84, 70]));
  });
});

beforeEach(() => resetStudioClient());
