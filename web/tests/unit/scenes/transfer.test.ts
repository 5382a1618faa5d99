import { describe, expect, it } from "vitest";
import type { CatalogItem } from "../../../src/model/catalog/items";
import { derivedColor } from "../../../src/model/loadouts/loadoutColor";
import { decodeTransferPayload, encodeTransferPayload, SceneItemUnavailable } from "../../../src/main/scenes/transferPayload";
import { counter } from "../loadouts/fakeStorage";
import { actor, clip, loadout, scene } from "./sceneFixtures";

const item = (id: string, category: CatalogItem["category"], extra: Partial<CatalogItem> = {}): CatalogItem => ({
  id, name: id, originalName: `${id} original`, category, defindex: 7, paintindex: 12, ...extra,
});
const catalogue = new Map<string, CatalogItem>([
  ["agent-1", item("agent-1", "agents")],
  ["skin-ak", item("skin-ak", "rifles", { name: "AK-47", subtitle: "Redline", originalName: "AK-47 | Redline", minFloat: 0.1, maxFloat: 0.7 })],
  ["gloves-1", item("gloves-1", "gloves")],
  ["case-1", item("case-1", "cases", { defindex: undefined, paintindex: undefined })],
  ["sticker-1", item("sticker-1", "stickers", { defindex: undefined, paintindex: undefined })],
]);

const loadoutPayload = (changes: Record<string, unknown> = {}) => ({ version: 1, kind: "loadout", loadout: { ...loadout(), ...changes } });
const animationPayload = (animation: Record<string, unknown>) => loadoutPayload({ animation: { ...loadout().animation, ...animation } });

function decodeError(value: unknown, maxBytes?: number): string {
  try {
    decodeTransferPayload(value, catalogue, maxBytes);
  } catch (error) {
    return (error as Error).message;
  }
  return "decoded";
}

describe("transfer payload", () => {
  it("rebuilds a loadout with new ids, the names a saved loadout gives its items and clamped finish", () => {
    const sent = loadoutPayload({ weapon: { itemId: "skin-ak", name: "forged", finish: { seed: 1500.4, float: 0.9 }, extra: 1 }, color: "oops" });
    const decoded = decodeTransferPayload(sent, catalogue, undefined, counter());
    expect(decoded).toMatchObject({
      kind: "loadout",
      loadout: { id: "id-1", name: "Night Ops", agentName: "agent-1", color: derivedColor("loadout-1"), weapon: { itemId: "skin-ak", name: "AK-47 · Redline", finish: { seed: 1000, float: 0.7 } } },
    });
    expect(decoded.kind === "loadout" && "extra" in decoded.loadout.weapon!).toBe(false);
  });

  it("gives every scene, actor and clip a new id and keeps the timing", () => {
    const sent = scene([actor([clip("a", 0, 4, { trim: 1, loopFrom: 0.5 }), clip("b", 3, 4)])]);
    const decoded = decodeTransferPayload(encodeTransferPayload({ kind: "scene", scene: sent }), catalogue, undefined, counter());
    if (decoded.kind !== "scene") throw new Error("not a scene");
    expect(decoded.scene.id).toBe("id-1");
    expect(decoded.scene.actors[0].id).toBe("id-2");
    expect(decoded.scene.actors[0].clips!.map((entry) => [entry.id, entry.start, entry.loopFrom])).toEqual([["id-4", 0, 0.5], ["id-5", 3, undefined]]);
  });

  it("measures the size in UTF-8 bytes, with a larger limit for scenes", () => {
    const padded = (kind: string, bytes: number) => {
      const value = { version: 1, kind, pad: "" };
      value.pad = "é".repeat(Math.floor((bytes - JSON.stringify(value).length) / 2));
      if (JSON.stringify(value).length + value.pad.length < bytes) value.pad += "x";
      expect(new TextEncoder().encode(JSON.stringify(value)).length).toBe(bytes);
      return value;
    };
    expect(decodeError(padded("loadout", 32_769))).toBe("Invalid scene size.");
    expect(decodeError(padded("scene", 32_769))).toBe("Invalid scene data.");
    expect(decodeError(padded("loadout", 32_768))).toBe("Invalid scene data.");
  });

  it.each([
    { name: "not an object", value: [1], error: "Invalid scene data." },
    { name: "size", value: { version: 1, kind: "item", pad: "x".repeat(40_000) }, error: "Invalid scene size." },
    { name: "version", value: { version: 2, kind: "loadout" }, error: "Update Velmora to open this scene." },
    { name: "text", value: loadoutPayload({ name: " " }), error: "Invalid scene text." },
    { name: "value", value: { version: 1, kind: "item", itemId: "skin-ak", finish: { seed: "1", float: 0.2 } }, error: "Invalid scene value." },
    { name: "item id", value: { version: 1, kind: "item", itemId: "-bad", finish: { seed: 1, float: 0.2 } }, error: "Invalid item ID." },
    { name: "unknown item", value: { version: 1, kind: "item", itemId: "skin-zz", finish: { seed: 1, float: 0.2 } }, error: "The scene item “skin-zz” is unavailable." },
    { name: "item without a model", value: { version: 1, kind: "item", itemId: "case-1", finish: { seed: 1, float: 0.2 } }, error: "The scene item “case-1” is unavailable." },
    { name: "wrong category", value: loadoutPayload({ gloves: { itemId: "skin-ak", name: "x", finish: { seed: 1, float: 0.2 } } }), error: "The scene item “skin-ak” is unavailable." },
    { name: "constructor id", value: loadoutPayload({ agentId: "constructor" }), error: "The scene item “constructor” is unavailable." },
    { name: "animation source", value: animationPayload({ source: "web" }), error: "Invalid animation source." },
    { name: "animation clip", value: animationPayload({ clip: "idle 2" }), error: "Invalid animation." },
    { name: "animation loop", value: animationPayload({ loop: 1 }), error: "Invalid animation." },
    { name: "equipment", value: animationPayload({ equipment: { kind: "family", family: "bow" } }), error: "Invalid animation equipment." },
    { name: "weapon", value: loadoutPayload({ weapon: { itemId: "gloves-1", name: "x", finish: { seed: 1, float: 0.2 } } }), error: "Invalid weapon." },
    { name: "missing gloves", value: { version: 1, kind: "loadout", loadout: { ...loadout(), gloves: undefined } }, error: "Invalid scene data." },
    { name: "scene", value: { version: 1, kind: "scene", scene: { ...scene([]), duration: 500 } }, error: "Invalid scene." },
    { name: "kind", value: { version: 1, kind: "bundle" }, error: "Unsupported scene type." },
  ])("$name: $error", ({ value, error }) => {
    expect(decodeError(value)).toBe(error);
  });

  it("names the missing item and ignores prototype keys", () => {
    const payload = JSON.parse('{"version":1,"kind":"item","itemId":"skin-ak","finish":{"seed":3,"float":0.2},"__proto__":{"itemId":"x"},"constructor":1}');
    const decoded = decodeTransferPayload(payload, catalogue);
    expect(decoded).toMatchObject({ kind: "item", item: { id: "skin-ak" }, finish: { seed: 3, float: 0.2 } });
    try {
      decodeTransferPayload(loadoutPayload({ agentId: "agent-9" }), catalogue);
    } catch (error) {
      expect(error).toBeInstanceOf(SceneItemUnavailable);
      expect((error as SceneItemUnavailable).itemId).toBe("agent-9");
    }
    expect.assertions(3);
  });

  it("carries the C4 as a weapon without a catalogue entry", () => {
    const decoded = decodeTransferPayload(loadoutPayload({ weapon: { itemId: "agent-equipment-c4", name: "C4", finish: { seed: 0, float: 0 } } }), catalogue);
    expect(decoded.kind === "loadout" && decoded.loadout.weapon?.itemId).toBe("agent-equipment-c4");
  });
});

describe("UTF-8 length", () => {
  it.each(["plain", "é", "€", "😀", "\ud800x", "x\udc00"])("counts %j as the encoder does", async (value) => {
    const { utf8Length } = await import("../../../src/main/scenes/transferPayload");
    expect(utf8Length(value)).toBe(new TextEncoder().encode(value).length);
  });
});
