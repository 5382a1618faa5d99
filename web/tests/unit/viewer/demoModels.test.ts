import { afterEach, describe, expect, it, vi } from "vitest";
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
import {
  DEMO_MANIFEST_ISSUE,
  DEMO_MODEL_UNAVAILABLE,
  DEMO_NOT_GLB,
  DEMO_OUTSIDE_ASSETS,
  DEMO_PARTIAL_ISSUE,
  loadDemoModel,
  loadDemoModels,
} from "../../../src/viewer/models/demoModels";

const assets = new URL("http://velmora.test/app/assets/");

function serve(files: Record<string, Response | (() => Response)>) {
  const asked: string[] = [];
  vi.stubGlobal("fetch", async (url: URL | string) => {
    const href = String(url);
    asked.push(href);
    const answer = files[href];
    if (!answer) return new Response("missing", { status: 404 });
    return typeof answer === "function" ? answer() : answer;
  });
  return asked;
}

afterEach(() => vi.unstubAllGlobals());

describe("loadDemoModel", () => {
  it.each([
    ["a parent-folder step", "../secret.glb", DEMO_OUTSIDE_ASSETS],
    ["another origin", "http://elsewhere.test/app/assets/knife.glb", DEMO_OUTSIDE_ASSETS],
    ["a file that is not .glb", "./knife.gltf", DEMO_OUTSIDE_ASSETS],
    ["a missing file", "./missing.glb", DEMO_MODEL_UNAVAILABLE],
    ["a 4-byte file", "./short.glb", DEMO_NOT_GLB],
    ["a file without the glTF magic", "./text.glb", DEMO_NOT_GLB],
  ])("refuses %s", async (_name, url, message) => {
    const asked = serve({
      "http://velmora.test/app/assets/short.glb": () => new Response(new Uint8Array([0x67, 0x6c, 0x54, 0x46])),
      "http://velmora.test/app/assets/text.glb": () => new Response("this is not a model at all"),
    });
    await expect(loadDemoModel(new GLTFLoader(), { url }, assets)).rejects.toThrow(message);
    if (message === DEMO_OUTSIDE_ASSETS) expect(asked).toEqual([]);
  });
});

describe("loadDemoModels", () => {
  const manifest = (body: unknown, type = "application/json") => () => new Response(JSON.stringify(body), { headers: { "content-type": type } });

  it("an HTML page served for the manifest means no demo models and no issue", async () => {
    serve({ "http://velmora.test/app/assets/manifest.json": manifest({ knife: { url: "./k.glb" } }, "text/html; charset=utf-8") });
    expect(await loadDemoModels(assets, new AbortController().signal, () => {})).toEqual({});
  });

  it("an entry leading out of the assets folder gives the partial issue", async () => {
    serve({ "http://velmora.test/app/assets/manifest.json": manifest({ source: "credit", knife: { url: "../../k.glb" }, firstPerson: "nope" }) });
    const result = await loadDemoModels(assets, new AbortController().signal, () => {});
    expect(result).toEqual({ source: "credit", issue: DEMO_PARTIAL_ISSUE });
  });

  it("an unreadable manifest gives the list issue", async () => {
    serve({ "http://velmora.test/app/assets/manifest.json": () => new Response("{ broken", { headers: { "content-type": "application/json" } }) });
    expect(await loadDemoModels(assets, new AbortController().signal, () => {})).toEqual({ issue: DEMO_MANIFEST_ISSUE });
  });
});
