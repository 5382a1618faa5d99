import { describe, expect, it } from "vitest";
import { BufferGeometry, Float32BufferAttribute } from "three";
import { writeDigitUvs } from "../../../src/viewer/counters/counterModule";
import table from "../../../src/viewer/counters/counterPlacements.json";
import { counterDigits, counterPlacement, hasCounterMount, carriesKnifeModule } from "../../../src/viewer/counters/counterPlacement";

describe("counter placements", () => {
  it("has the 55 weapons, 31 with only the plain entries", () => {
    expect(Object.keys(table.rows)).toHaveLength(55);
    expect(Object.keys(table.rows["31"]).sort()).toEqual(["nametag", "stattrak"]);
  });

  it.each<[string, number, "legacy" | "modern", "stattrak" | "nametag", [number, number, number] | null]>([
    ["a pistol's legacy module", 1, "legacy", "stattrak", [0.215009, 2.124425, 4.715232]],
    ["a pistol's modern module", 1, "modern", "stattrak", [0.305562, 2.169802, 4.963056]],
    ["31 legacy falls back to the plain entry", 31, "legacy", "stattrak", [0.305562, 2.169802, 4.963056]],
    ["12 has no mount", 12, "modern", "stattrak", null],
    ["a knife's tag", 500, "legacy", "nametag", [0.58206, -0.464116, 0]],
  ])("%s", (_name, definition, variant, kind, game) => {
    const found = counterPlacement(definition, variant, kind);
    if (game === null) return expect(found).toBeNull();
    expect(found!.position.toArray().map((value) => value / 0.0254)).toEqual(game.map((value) => expect.closeTo(value, 6)));
  });

  it("turns the game's identity rotation into the viewer's identity and keeps rotations unit length", () => {
    expect(counterPlacement(1, "modern", "stattrak")!.rotation.toArray()).toEqual([0, 0, 0, 1].map((value) => expect.closeTo(value, 9)));
    expect(counterPlacement(500, "modern", "stattrak")!.rotation.length()).toBeCloseTo(1, 5);
  });

  it("offers the counter only where a module sits and the knife module from 500", () => {
    expect([1, 12, 31, 500, undefined].map((definition) => hasCounterMount(definition))).toEqual([true, false, true, true, false]);
    expect([499, 500, 526].map(carriesKnifeModule)).toEqual([false, true, true]);
  });

  it.each([[1234567, "999999"], [7.6, "000008"], [0, "000000"], [-5, "000000"], [NaN, "000000"], [42, "000042"]])("%s kills show %s", (count, digits) => {
    expect(counterDigits(count)).toBe(digits);
  });
});

describe("writeDigitUvs", () => {
  it.each([
    // [u, v] of a display vertex → the glyph UV for the count 407123 ("407123").
    [[1, 0.25], [5 / 16, 1.25]], // cell 0, left edge → digit 4 at 5/16
    [[1 + 1 / 16, 1], [6 / 16, 2]], // cell 0, right edge
    [[3 + 2 / 16, 0], [8 / 16, 1]], // cell 2 → digit 7 at 8/16
    [[6.4, 0], [(3 + 1) / 16 + 0.4 - 5 / 16, 1]], // cell 5 → digit 3
    [[9.5, 0], [(3 + 1) / 16 + 0.5 - 5 / 16, 1]], // past tile 6 counts as the last cell
  ])("maps %j to %j", (uv, expected) => {
    const geometry = new BufferGeometry();
    geometry.setAttribute("uv", new Float32BufferAttribute(uv, 2));
    writeDigitUvs(geometry, 407123);
    const out = geometry.getAttribute("uv");
    expect(out.getX(0)).toBeCloseTo(expected[0], 6);
    expect(out.getY(0)).toBeCloseTo(expected[1], 6);
  });
});
