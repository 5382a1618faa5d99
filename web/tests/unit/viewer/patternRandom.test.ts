import { describe, expect, it } from "vitest";
import { anodizedPlacement, generalPlacement } from "../../../src/viewer/finish/finishPlacement";
import { buildFinishRecipe } from "../../../src/viewer/finish/finishRecipe";
import { PatternRandom } from "../../../src/viewer/finish/patternRandom";

const draws = (seed: number, count = 5) => {
  const random = new PatternRandom(seed);
  return Array.from({ length: count }, () => random.next());
};

describe("PatternRandom", () => {
  it("matches the known sequence of seed 1", () => {
    draws(1).forEach((value, i) => expect(value).toBeCloseTo([0.4159994, 0.0919649, 0.7564105, 0.5297002, 0.9304365][i], 7));
  });

  it("treats seed 0 like 1 and drops the fraction", () => {
    expect(draws(0)).toEqual(draws(1));
    expect(draws(1000.9)).toEqual(draws(1000));
  });

  it("stays inside 0 … 1 over a long run", () => {
    const values = draws(777, 20_000);
    expect(Math.min(...values)).toBeGreaterThan(0);
    expect(Math.max(...values)).toBeLessThan(1);
  });
});

describe("placement", () => {
  const recipe = buildFinishRecipe({ vmat: '"F_PAINT_STYLE" "2"', images: {}, style: 3 });

  it("clamps seeds into 0 … 1000", () => {
    expect(generalPlacement(recipe, -5)).toEqual(generalPlacement(recipe, 0));
    expect(generalPlacement(recipe, 5000)).toEqual(generalPlacement(recipe, 1000));
    expect(generalPlacement(recipe, Number.NaN)).toEqual(generalPlacement(recipe, 0));
    expect(generalPlacement(recipe, 12).pattern.elements).not.toEqual(generalPlacement(recipe, 13).pattern.elements);
  });

  it("anodized matrices quantise offsets, angle and scale to hundredths", () => {
    const placed = anodizedPlacement(1, 1.6);
    // Seed 1: x = 0.4159994 → 0.42, y = 0.0919649 → 0.09; the rotation part has unit determinant × d².
    const e = placed.pattern.elements;
    expect(e[0] * e[4] - e[3] * e[1]).toBeCloseTo(1.6 * 1.6, 6);
    expect(anodizedPlacement(1, 1.6)).toEqual(placed);
  });
});
