import { afterEach, describe, expect, it, vi } from "vitest";
import { loadCatalog, requestCatalogEarly, takeCatalogLoad } from "../../../src/main/catalog/catalogSource";

const BASE = "https://studio.example/";
const answer = (status: number, body: string) => new Response(body, { status, headers: { "Content-Type": "application/json" } });

function serve(files: Record<string, () => Response>) {
  const requested: string[] = [];
  vi.stubGlobal("fetch", async (url: URL) => {
    requested.push(String(url));
    const file = files[new URL(url).pathname.slice(1)];
    return file ? file() : answer(404, "missing");
  });
  return requested;
}

afterEach(() => vi.unstubAllGlobals());

describe("loading the catalogue", () => {
  const record = '{"id":"skin-1","name":"AK-47","originalName":"AK-47 | X","category":"rifles","defindex":7,"paintindex":1}';

  it("asks for both files relative to the base and stays ready without local props", async () => {
    const requested = serve({ "catalog.json": () => answer(200, `[${record}]`) });
    const items = await loadCatalog(new AbortController().signal, BASE);
    expect(items.map((item) => item.id)).toEqual(["skin-a7e098fc5154", "skin-1"]);
    expect(requested.sort()).toEqual([`${BASE}catalog.json`, `${BASE}local-props.json`]);
  });

  it.each([
    ["an error status", () => answer(500, "[]"), "Catalog unavailable"],
    ["an empty array", () => answer(200, "[]"), "Empty catalog"],
    ["an object", () => answer(200, `{"items":[${record}]}`), "Empty catalog"],
    ["broken JSON", () => answer(200, "[{"), "Empty catalog"],
  ])("fails on %s", async (_name, catalog, text) => {
    serve({ "catalog.json": catalog, "local-props.json": () => answer(200, "{}") });
    await expect(loadCatalog(new AbortController().signal, BASE)).rejects.toThrow(text);
  });
});

describe("the early catalogue load", () => {
  const record = '{"id":"skin-1","name":"AK-47","originalName":"AK-47 | X","category":"rifles","defindex":7,"paintindex":1}';

  it("is adopted by the first taker only; later loads ask again", async () => {
    const requested = serve({ "catalog.json": () => answer(200, `[${record}]`) });
    requestCatalogEarly(BASE);
    requestCatalogEarly(BASE);
    const first = takeCatalogLoad(BASE);
    expect((await first.items).map((item) => item.id)).toEqual(["skin-a7e098fc5154", "skin-1"]);
    expect(requested).toHaveLength(2);
    await takeCatalogLoad(BASE).items;
    expect(requested).toHaveLength(4);
  });
});
