import { afterEach, describe, expect, it, vi } from "vitest";
import { ResourceHttpError, forgetServerManifests, readServerManifest, readServerResourceFile, parseServerModelKey, serverModelKey } from "../../src/shared/resourceAccess";
import { checkServerStatus, normalizeServerAddress, readAssetServer, defaultAssetServer } from "../../src/shared/serverAddress";
import { Failure, installFakes } from "./fakes";

afterEach(() => {
  vi.unstubAllGlobals();
  forgetServerManifests();
});

const SERVER = "https://models.example/velmora/catalog";
const manifestBytes = (manifest: unknown) => new TextEncoder().encode(JSON.stringify(manifest));

describe("server addresses", () => {
  it.each([
    ["  https://models.example/velmora/catalog/  ", { ok: true, address: "https://models.example/velmora/catalog" }],
    ["https://models.example", { ok: true, address: "https://models.example" }],
    ["http://127.0.0.1:8080/cat", { ok: true, address: "http://127.0.0.1:8080/cat" }],
    ["http://localhost/cat", { ok: true, address: "http://localhost/cat" }],
    ["models.example/catalog", { ok: false, error: "Введите полный HTTPS-адрес сервера." }],
    ["http://models.example/catalog", { ok: false, error: "Для сервера нужен адрес HTTPS." }],
    ["ftp://models.example/catalog", { ok: false, error: "Для сервера нужен адрес HTTPS." }],
    ["https://user:pw@models.example/catalog", { ok: false, error: "Укажите адрес каталога без логина, параметров и фрагмента." }],
    ["https://models.example/catalog?x=1", { ok: false, error: "Укажите адрес каталога без логина, параметров и фрагмента." }],
    ["https://models.example/catalog#top", { ok: false, error: "Укажите адрес каталога без логина, параметров и фрагмента." }],
    ["https://models.example/a%20b/c", { ok: false, error: "В пути к каталогу используйте латинские буквы, цифры, точки, дефисы и подчёркивания." }],
    ["https://models.example/-x", { ok: false, error: "В пути к каталогу используйте латинские буквы, цифры, точки, дефисы и подчёркивания." }],
  ])("%s", (text, expected) => {
    expect(normalizeServerAddress(text)).toEqual(expected);
  });

  it.each([
    [null, defaultAssetServer],
    ["", null],
    ["https://catalog.velmora.app/velmora/catalog", defaultAssetServer],
    ["https://models.example/velmora/catalog/", SERVER],
    ["not an address", defaultAssetServer],
  ])("stored %j is read as %j", (stored, address) => {
    expect(readAssetServer(stored)).toBe(address);
  });

  it("splits a server model key at the first colon after the prefix", () => {
    const key = serverModelKey("http://127.0.0.1:8080/cat", "v1/agent/ctm_sas");
    expect(key).toBe("vps:http%3A%2F%2F127.0.0.1%3A8080%2Fcat:v1/agent/ctm_sas");
    expect(parseServerModelKey(key)).toEqual({ address: "http://127.0.0.1:8080/cat", directory: "v1/agent/ctm_sas" });
    expect(parseServerModelKey("0011223344556677-7-44")).toBeNull();
  });
});

describe("server status", () => {
  it("names the build's primary server as the default catalogue", () => {
    expect(defaultAssetServer).toBe("https://velmora.app/velmora/catalog");
  });

  it.each([
    [{ version: 1 }, null],
    [{ version: 1, extra: true }, null],
    [{ version: 2 }, "Сервер вернул несовместимый формат ресурсов."],
    [[1], "Сервер вернул несовместимый формат ресурсов."],
    ["1", "Сервер вернул несовместимый формат ресурсов."],
  ])("status %j", async (status, error) => {
    const fake = installFakes({ desktop: true, answers: { read_remote_asset: manifestBytes(status) } });
    const check = checkServerStatus(SERVER);
    if (error) await expect(check).rejects.toThrow(error);
    else await expect(check).resolves.toBeUndefined();
    expect(fake.calls[0].args).toEqual({ baseUrl: SERVER, path: "v1/status.json", kind: "status" });
  });

  it("passes a failed status read on with its HTTP status", async () => {
    installFakes({ desktop: false, resources: { "https://studio.example/velmora/catalog/v1/status.json": 503 } });
    const failure = await checkServerStatus("https://studio.example/velmora/catalog").catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ResourceHttpError);
    expect((failure as ResourceHttpError).status).toBe(503);
    expect((failure as Error).message).toBe("Could not load this resource (503).");
  });
});

describe("server manifests", () => {
  it("reads a manifest once, shares it, and retries after a failure", async () => {
    let answers = [new Failure("offline"), manifestBytes({ result: { model: "m.glb" }, files: { "m.glb": "m.glb" } })];
    const fake = installFakes({ desktop: true, answers: { read_remote_asset: () => answers.shift() } });
    await expect(readServerManifest(SERVER, "v1/prop/a")).rejects.toBe("offline");
    await Promise.all([readServerManifest(SERVER, "v1/prop/a"), readServerManifest(SERVER, "v1/prop/a")]);
    expect(fake.calls).toHaveLength(2);
    expect(fake.calls[1].args).toEqual({ baseUrl: SERVER, path: "v1/prop/a/manifest.json", kind: "manifest" });
    answers = [];
  });

  it("refuses a manifest whose file locations leave its folder", async () => {
    installFakes({ desktop: true, answers: { read_remote_asset: manifestBytes({ result: {}, files: { "m.glb": "../m.glb" } }) } });
    await expect(readServerManifest(SERVER, "v1/prop/b")).rejects.toThrow("Сервер вернул некорректное описание 3D-ресурса.");
  });

  it("reads a blob location as it is and a plain name inside the folder", async () => {
    const blob = `v1/blobs/${"f".repeat(64)}.png`;
    const fake = installFakes({
      desktop: true,
      answers: {
        read_remote_asset: (args: { path: string }) =>
          args.path.endsWith("manifest.json") ? manifestBytes({ result: { model: "m.glb" }, files: { "m.glb": "m.glb", "p.png": blob } }) : new Uint8Array([1]),
      },
    });
    await readServerResourceFile({ baseUrl: SERVER, directory: "v1/prop/c" }, "m.glb");
    await readServerResourceFile({ baseUrl: SERVER, directory: "v1/prop/c" }, "p.png");
    await expect(readServerResourceFile({ baseUrl: SERVER, directory: "v1/prop/c" }, "x.glb")).rejects.toThrow("Файл отсутствует в описании 3D-ресурса.");
    expect(fake.calls.map((call) => (call.args as { path: string }).path)).toEqual(["v1/prop/c/manifest.json", "v1/prop/c/m.glb", blob]);
  });
});
