import { describe, expect, it } from "vitest";
import type { CatalogItem } from "../../../src/model/catalog/items";
import { chooserTitle, finishPlacement, pickedSticker, shownAccessoryTab, startPlacement } from "../../../src/main/studio/accessoryFlows";
import { accessorySurfaces, surfaceInUse, surfaceRecord } from "../../../src/main/studio/accessorySurfaces";
import { studioItemKind } from "../../../src/model/catalog/itemKind";
import { normalizeAccessoryRecord } from "../../../src/model/accessories/record";

const rifle: CatalogItem = { id: "skin-r", name: "AK-47", originalName: "AK-47 | X", category: "rifles", defindex: 7, paintindex: 44 };
const gloves: CatalogItem = { id: "skin-g", name: "Sport Gloves", originalName: "★ Sport Gloves | X", category: "gloves", defindex: 5030, paintindex: 2 };
const agent: CatalogItem = { id: "agent-5", name: "Agent", originalName: "Agent | Team", category: "agents", localProp: true };
const pet: CatalogItem = { id: "pet-3_2", name: "Chicken", originalName: "Pet | Chicken", category: "pets", localProp: true };
const empty = normalizeAccessoryRecord({});
const withSticker = normalizeAccessoryRecord({ stickers: [{ id: "sticker-1" }] });
const names = new Map([["pet-3_2", "Pet | Chicken"]]);

describe("accessory surfaces", () => {
  it.each<[string, CatalogItem, Partial<{ agentWeapon: CatalogItem; glove: CatalogItem; shoulderPet: string; craft: typeof empty }>, string[]]>([
    ["a weapon always has its own surface", rifle, {}, ["weapon:skin-r"]],
    ["gloves of a weapon count once it has accessories", rifle, { glove: gloves, craft: withSticker }, ["weapon:skin-r", "gloves:skin-g"]],
    ["gloves of a bare weapon do not", rifle, { glove: gloves }, ["weapon:skin-r"]],
    ["a glove item", gloves, {}, ["gloves:skin-g"]],
    ["an agent without weapon, with gloves and a pet", agent, { glove: gloves, shoulderPet: "pet-3_2" }, ["gloves:skin-g", "agent:agent-5", "pet:pet-3_2"]],
    ["an agent holding a weapon", agent, { agentWeapon: rifle }, ["weapon:skin-r", "agent:agent-5"]],
    ["a pet item", pet, {}, ["pet:pet-3_2"]],
  ])("%s", (_name, item, extra, expected) => {
    const surfaces = accessorySurfaces({ item, kind: studioItemKind(item), agentWeapon: null, glove: null, shoulderPet: null, craft: empty, names, ...extra });
    expect(surfaces.map((surface) => `${surface.kind}:${surface.itemId}`)).toEqual(expected);
  });

  it("uses the chosen surface when offered and reads each surface's record", () => {
    const surfaces = accessorySurfaces({ item: agent, kind: studioItemKind(agent), agentWeapon: rifle, glove: null, shoulderPet: null, craft: withSticker, names });
    expect(surfaceInUse(surfaces, "pet")?.kind).toBe("weapon");
    expect(surfaceRecord(surfaces[0], withSticker, {})).toBe(withSticker);
    expect(surfaceRecord(surfaces[1], withSticker, {})).toEqual(empty);
  });
});

describe("accessory flows", () => {
  it.each<[Parameters<typeof chooserTitle>[0], string]>([
    [{ kind: "pet", slot: 0 }, "Shoulder pet"],
    [{ kind: "charm", slot: 2 }, "Choose a charm for slot 3"],
    [{ kind: "sticker", slot: 0 }, "Choose a sticker for slot 1"],
  ])("chooser %o is titled %s", (chooser, title) => {
    expect(chooserTitle(chooser)).toBe(title);
  });

  it("keeps a replaced sticker's size, wear and placement and writes the picked rotation on Done", () => {
    const placement = { point: [0, 0, 0], normal: [0, 1, 0] };
    const record = normalizeAccessoryRecord({ stickers: [{ id: "sticker-2", scale: 2, wear: 0.5, rotation: 30, placement }] });
    expect(pickedSticker(record, 0, "sticker-9").stickers[0]).toEqual({ id: "sticker-9", rotation: 30, scale: 2, wear: 0.5, placement });
    const started = startPlacement(record, "weapon", "sticker", 0, "sticker-9");
    expect(finishPlacement({ ...started, rotation: -45 }).stickers[0]).toEqual({ id: "sticker-9", rotation: -45, scale: 2, wear: 0.5, placement });
    // "Reset" clears the point: the sticker goes back to its default place.
    expect(finishPlacement({ ...started, point: null }).stickers[0]).toEqual({ id: "sticker-9", rotation: 30, scale: 2, wear: 0.5 });
  });

  it("replaces a charm's id and keeps its scale", () => {
    const record = normalizeAccessoryRecord({ charms: [{ id: "keychain-1", scale: 1.5 }] });
    const point = { point: [0, 1, 0] as [number, number, number], normal: [0, 1, 0] as [number, number, number] };
    const running = { ...startPlacement(record, "weapon", "charm", 0, "keychain-2"), point };
    expect(finishPlacement(running).charms).toEqual([{ id: "keychain-2", scale: 1.5, placement: point }, null, null, null, null]);
  });

  it.each<[string, "finish" | "gloves" | "accessories", "wear" | "gloves" | "sticker" | "charm" | "stattrak", boolean, string]>([
    ["finish shows the wear tab", "finish", "charm", true, "wear"],
    ["gloves shows the glove tab", "gloves", "sticker", true, "gloves"],
    ["accessories keeps the last accessory tab", "accessories", "stattrak", true, "stattrak"],
    ["wear falls back to stickers", "accessories", "wear", true, "sticker"],
    ["another surface shows charms", "accessories", "sticker", false, "charm"],
  ])("%s", (_name, section, last, weapon, expected) => {
    expect(shownAccessoryTab(section, last, weapon)).toBe(expected);
  });
});
