import { describe, expect, it } from "vitest";
import { readFavorites, toggled } from "../../../src/main/catalog/favorites";
import { DEFAULT_ITEM, type CatalogItem } from "../../../src/model/catalog/items";
import { readTypedNumber, wearSliderKey } from "../../../src/main/catalog/NumberField";
import { WEAR_GRADES, gradeButtonWear, untouchedFinish, wearGrade } from "../../../src/model/catalog/wear";
import { placeList } from "../../../src/main/catalog/choiceListPlacement";

describe("favourites", () => {
  it.each([
    ['{"a":1}', []], ['[1,"a",null,"b"]', ["a", "b"]], ["oops", []], [null, []], ['"a"', []],
  ])("stored %s reads as %j", (raw, ids) => {
    expect([...readFavorites(raw)]).toEqual(ids);
  });

  it("toggles one id without touching the original set", () => {
    const before = new Set(["a"]);
    expect([...toggled(before, "b")]).toEqual(["a", "b"]);
    expect([...toggled(before, "a")]).toEqual([]);
    expect([...before]).toEqual(["a"]);
  });
});

describe("wear", () => {
  it.each([
    [0, "FN"], [0.0699999, "FN"], [0.07, "MW"], [0.15, "FT"], [0.45, "BS"], [1, "BS"], [7, "BS"],
  ])("wear %f is %s", (wear, short) => {
    expect(wearGrade(wear).short).toBe(short);
  });

  it("sets grade buttons inside the kit, or the grade's middle outside it", () => {
    const [, mw, ft, , bs] = WEAR_GRADES;
    expect(gradeButtonWear(mw, 0, 0.08)).toBeCloseTo(0.075);
    expect(gradeButtonWear(ft, 0, 0.08)).toBeCloseTo(0.265);
    expect(gradeButtonWear(bs, 0, 1)).toBeCloseTo(0.725);
  });

  it("starts untouched finishes inside the item's range", () => {
    expect(untouchedFinish(DEFAULT_ITEM)).toEqual({ seed: 0, float: 0.01 });
    const narrow = { ...DEFAULT_ITEM, defindex: 7, paintindex: 1, minFloat: 0.1, maxFloat: 0.5 } as CatalogItem;
    expect(untouchedFinish(narrow)).toEqual({ seed: 0, float: 0.1 });
  });

  it.each([
    ["0,5", 0.000001, 1, 0.5], [" 2 ", 0.000001, 1, 1], ["-1", 1, 1000, 0], ["12.6", 1, 1000, 13], ["abc", 1, 1000, null], ["  ", 1, 1000, null],
  ])("typed %j (step %f, max %i) reads %s", (typed, step, max, expected) => {
    expect(readTypedNumber(typed, step, max)).toBe(expected);
  });

  it("moves the wear slider by 0.01 and 0.1 within bounds", () => {
    expect(wearSliderKey("ArrowRight", 0.5, 1)).toBeCloseTo(0.51);
    expect(wearSliderKey("PageDown", 0.05, 1)).toBe(0);
    expect(wearSliderKey("PageUp", 0.95, 1)).toBe(1);
    expect(wearSliderKey("Home", 0.5, 1)).toBeNull();
  });
});

describe("choice list placement", () => {
  const viewport = { width: 1000, height: 800 };
  it.each([
    // Near the bottom with more room above: upward.
    [{ top: 700, bottom: 730, left: 10, width: 100 }, true, 252],
    // Little room either way, but more below: stays downward with the 80 px floor.
    [{ top: 60, bottom: 740, left: 10, width: 100 }, false, 80],
    // Plenty below.
    [{ top: 100, bottom: 130, left: 950, width: 300 }, false, 252],
  ])("button %j opens upward=%s with height %i", (button, upward, maxHeight) => {
    const placed = placeList(button, viewport);
    expect(placed.upward).toBe(upward);
    expect(placed.maxHeight).toBe(maxHeight);
    expect(placed.left + placed.width).toBeLessThanOrEqual(viewport.width - 8);
    expect(placed.width).toBeGreaterThanOrEqual(160);
  });
});
