import { describe, expect, it } from "vitest";
import {
  accessoryGeometry, charmScale, cutNameTag, hasAccessories, nameTagLength, normalizeAccessoryRecord, setCharmSlot, setStickerSlot,
} from "../../../src/model/accessories/record";
import { normalizePlacement } from "../../../src/model/accessories/placementRecord";
import { addFrostStroke, newFrostSettings, normalizeFrostSettings } from "../../../src/model/frost/frostSettings";

const anchor = { mesh: [0, 2], meshKey: "120:360:0.50000:0.25000", triangle: [3, 4, 5], barycentric: [0.2, 0.3, 0.5], tangent: [1, 0, 0], origin: [0, 0, 0], side: -1 };
const placement = { point: [0.1, 0.2, 0.3], normal: [0, 1, 0], surface: anchor };

describe("accessory record", () => {
  it("reads the mixed record of an older build", () => {
    const record = normalizeAccessoryRecord({
      stickers: [{ id: "keychain-5" }, { id: "sticker-28", rotation: 400 }], charm: { id: "keychain-1" }, statTrak: 1234567,
    });
    expect(record).toEqual({
      stickers: [null, { id: "sticker-28", rotation: 180, scale: 1, wear: 0 }], charms: [{ id: "keychain-1" }], statTrak: 999999,
    });
    expect(record).not.toHaveProperty("charm");
    const charmed = setCharmSlot(record, 2, { id: "keychain-5" });
    expect(charmed.charms).toEqual([{ id: "keychain-1" }, null, { id: "keychain-5" }, null, null]);
    expect(charmed).not.toHaveProperty("charm");
    expect(setCharmSlot(record, 5, { id: "keychain-5" })).toBe(record);
    expect(setCharmSlot(record, -1, null)).toBe(record);
  });

  // One row of garbage per field: every one normalises without throwing.
  it.each<[string, unknown, object]>([
    ["not an object", "text", { stickers: [], charms: [] }],
    ["null", null, { stickers: [], charms: [] }],
    ["an array", [1, 2], { stickers: [], charms: [] }],
    ["stickers not an array", { stickers: { 0: { id: "sticker-1" } } }, { stickers: [], charms: [] }],
    ["six stickers", { stickers: Array.from({ length: 6 }, () => ({ id: "sticker-1" })) }, { stickers: Array(5).fill({ id: "sticker-1", rotation: 0, scale: 1, wear: 0 }), charms: [] }],
    ["sticker numbers out of range or not finite", { stickers: [{ id: "sticker-2", rotation: -999, scale: "2", wear: 7 }, { id: "sticker-3", rotation: null, scale: 0.1, wear: -1 }] },
      { stickers: [{ id: "sticker-2", rotation: -180, scale: 1, wear: 1 }, { id: "sticker-3", rotation: 0, scale: 0.35, wear: 0 }], charms: [] }],
    ["sticker ids", { stickers: [{ id: "sticker-" }, { id: "../sticker-1" }, { id: 12 }, "sticker-1"] }, { stickers: [null, null, null, null], charms: [] }],
    ["charm ids and scale", { charms: [{ id: "keychain-x" }, { id: "keychain-4", scale: 9 }, { id: "keychain-6", scale: 1 }, 5] },
      { stickers: [], charms: [null, { id: "keychain-4", scale: 2.5 }, { id: "keychain-6" }, null] }],
    ["charms win over the older single charm", { charms: [], charm: { id: "keychain-1" } }, { stickers: [], charms: [] }],
    ["a count that is not a number", { statTrak: "12" }, { stickers: [], charms: [] }],
    ["an infinite count", { statTrak: Infinity }, { stickers: [], charms: [] }],
    ["a negative fractional count", { statTrak: -3.4 }, { stickers: [], charms: [], statTrak: 0 }],
    ["7.6 kills", { statTrak: 7.6 }, { stickers: [], charms: [], statTrak: 8 }],
    ["a blank name tag", { nameTag: "   " }, { stickers: [], charms: [] }],
    ["a name tag that is no text", { nameTag: 42 }, { stickers: [], charms: [] }],
    ["a long name tag", { nameTag: "  abcdefghijklmnopqrstuvwxyz  " }, { stickers: [], charms: [], nameTag: "abcdefghijklmnopqrst" }],
  ])("%s", (_name, stored, expected) => {
    expect(normalizeAccessoryRecord(stored)).toEqual(expected);
  });

  it("keeps frost only where it was stored", () => {
    const record = normalizeAccessoryRecord({ frost: "x", charms: [{ id: "keychain-2", frost: { enabled: true } }, { id: "keychain-3" }] });
    expect(record.frost?.mask.mode).toBe("full");
    expect(record.charms[0]?.frost?.enabled).toBe(true);
    expect(record.charms[1]).not.toHaveProperty("frost");
  });

  it("cuts a name tag at 20 code points without splitting a surrogate pair", () => {
    const tag = cutNameTag("a".repeat(19) + "😀😀");
    expect(tag).toBe("a".repeat(19) + "😀");
    expect(nameTagLength(tag)).toBe(20);
    expect(tag.length).toBe(21);
  });

  it("says when a record has accessories and what its geometry is", () => {
    expect(hasAccessories(normalizeAccessoryRecord({ stickers: [null], charms: [null], nameTag: " " }))).toBe(false);
    expect(hasAccessories(normalizeAccessoryRecord({ statTrak: 0 }))).toBe(true);
    expect(accessoryGeometry(normalizeAccessoryRecord({ frost: {} }))).toBeUndefined();
    const record = normalizeAccessoryRecord({ charms: [{ id: "keychain-2", scale: 2, frost: {}, placement }], frost: {} });
    expect(accessoryGeometry(record)).toEqual({ stickers: [], charms: [{ id: "keychain-2", scale: 2, placement: normalizePlacement(placement) }] });
  });

  it("sets a sticker slot as a five-slot array", () => {
    const record = setStickerSlot(normalizeAccessoryRecord({}), 1, { id: "sticker-7", rotation: 30 });
    expect(record.stickers).toEqual([null, { id: "sticker-7", rotation: 30, scale: 1, wear: 0 }, null, null, null]);
  });

  it.each([[undefined, 1], ["2", 1], [NaN, 1], [0, 0.35], [3, 2.5], [1.5, 1.5]])("charm scale of %s is %s", (value, expected) => {
    expect(charmScale(value)).toBe(expected);
  });
});

describe("placement", () => {
  it.each<[string, unknown, unknown]>([
    ["a full placement", placement, placement],
    ["no normal", { point: [0, 0, 0] }, null],
    ["a short normal", { point: [0, 0, 0], normal: [0, 0.4, 0] }, null],
    ["a point out of range", { point: [1000, 0, 0], normal: [0, 1, 0] }, null],
    ["a point with NaN", { point: [NaN, 0, 0], normal: [0, 1, 0] }, null],
    ["a short tangent is dropped alone", { point: [0, 0, 0], normal: [0, 1, 0], tangent: [0.1, 0, 0] }, { point: [0, 0, 0], normal: [0, 1, 0] }],
    ["barycentric sum 1.01 drops the anchor", { ...placement, surface: { ...anchor, barycentric: [0.21, 0.3, 0.5] } }, { point: [0.1, 0.2, 0.3], normal: [0, 1, 0] }],
    ["a weight below -0.001", { ...placement, surface: { ...anchor, barycentric: [-0.01, 0.51, 0.5] } }, { point: [0.1, 0.2, 0.3], normal: [0, 1, 0] }],
    ["a vertex index over the limit", { ...placement, surface: { ...anchor, triangle: [0, 1, 10_000_000] } }, { point: [0.1, 0.2, 0.3], normal: [0, 1, 0] }],
    ["a fractional mesh index", { ...placement, surface: { ...anchor, mesh: [0.5] } }, { point: [0.1, 0.2, 0.3], normal: [0, 1, 0] }],
    ["a deep mesh path", { ...placement, surface: { ...anchor, mesh: Array(65).fill(0) } }, { point: [0.1, 0.2, 0.3], normal: [0, 1, 0] }],
    ["a mesh key with letters", { ...placement, surface: { ...anchor, meshKey: "12a" } }, { point: [0.1, 0.2, 0.3], normal: [0, 1, 0] }],
    ["a side of 2", { ...placement, surface: { ...anchor, side: 2 } }, { point: [0.1, 0.2, 0.3], normal: [0, 1, 0] }],
  ])("%s", (_name, stored, expected) => {
    expect(normalizePlacement(stored)).toEqual(expected);
  });
});

describe("frost settings", () => {
  it("reads a record without mask as full frost and starts a new one as noise", () => {
    expect(normalizeFrostSettings({}).mask).toMatchObject({ mode: "full", progress: 1 });
    expect(newFrostSettings().mask).toMatchObject({ mode: "noise", progress: 0.5 });
  });

  it.each<[string, unknown, object]>([
    ["enabled only when exactly true", { enabled: "true" }, { enabled: false }],
    ["style", { style: "THIN" }, { style: "crystal" }],
    ["amount out of range", { amount: 4, gloss: -1 }, { amount: 1, gloss: 0 }],
    ["a tint without #", { tint: "d5e7f7" }, { tint: "#d5e7f7" }],
    ["a tint in capitals", { tint: "#ABCDEF" }, { tint: "#ABCDEF" }],
    ["seed", { seed: 12345.6 }, { seed: 9999 }],
    ["strokes with garbage", { strokes: [{ surface: "m", u: 1.234567, v: 0, radius: 9 }, { surface: "m", u: 65, v: 0 }, { u: 0, v: 0 }, null] },
      { strokes: [{ surface: "m", u: 1.2346, v: 0, radius: 0.16, erase: false }] }],
    ["mask of two origin values", { mask: { mode: "radial", origin: [0.1, 0.2], direction: "w", reverse: 1 } },
      { mask: { mode: "radial", progress: 1, softness: 0.12, noiseSize: 0.55, direction: "auto", reverse: false, origin: [0.5, 0.5, 0.5] } }],
  ])("%s", (_name, stored, expected) => {
    expect(normalizeFrostSettings(stored)).toMatchObject(expected);
  });

  it("keeps the last 24 strokes", () => {
    let settings = newFrostSettings();
    for (let index = 0; index < 25; index += 1) settings = addFrostStroke(settings, { surface: "m", u: index, v: 0, radius: 0.035, erase: false });
    expect(settings.strokes).toHaveLength(24);
    expect(settings.strokes[0].u).toBe(1);
  });
});
