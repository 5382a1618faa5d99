import { describe, expect, it } from "vitest";
import { CARRIED_STICKERS, wearFallbackAlpha } from "../../../src/viewer/stickers/stickerFallback";

const alphas = (values: number[], scratches: number[] | null, wear: number, wearMask: boolean) => {
  const rgba = new Uint8ClampedArray(values.flatMap((alpha) => [10, 20, 30, alpha]));
  wearFallbackAlpha(rgba, scratches ? new Uint8ClampedArray(scratches) : null, wear, wearMask);
  return [...rgba].filter((_, index) => index % 4 === 3);
};

describe("reduced-detail sticker wear", () => {
  it.each([
    // A wear-mask image without wear: alpha 14 or more becomes opaque, less scales by a / 14.
    ["wear mask, unworn", [0, 7, 14, 200], null, 0, true, [0, 128, 255, 255]],
    // Plain images keep their alpha without wear.
    ["plain, unworn", [0, 7, 200], null, 0, false, [0, 7, 200]],
    // (255 / 255 × 1 − 0.5^1.28) × 19 + 0.5 > 1: a bright scratch value survives; a dark one goes.
    ["plain, worn", [200, 200], [255, 0], 0.5, false, [200, 0]],
    // Wear-mask resistance 0.56 + a / 580: alpha 255 on scratch 140 → (0.549 × 1.0 − 0.412) × 19 + 0.5 ≈ 1 (clamped)
    // and alpha 20 on the same scratch → (0.549 × 0.594 − 0.412) × 19 + 0.5 < 0.
    ["wear mask, worn", [255, 20], [140, 140], 0.5, true, [255, 0]],
    // Full wear: (s / 255 − 1) × 19 + 0.5 — only the brightest scratch value keeps half its alpha.
    ["fully worn", [255, 255], [255, 128], 1, false, [128, 0]],
  ])("%s", (_name, values, scratches, wear, wearMask, expected) => {
    expect(alphas(values, scratches, wear, wearMask)).toEqual(expected);
  });

  it("carries three sticker images, two of them wear masks", () => {
    expect(Object.entries(CARRIED_STICKERS).map(([id, entry]) => [id, entry.colour, entry.relief ?? null, entry.wearMask])).toEqual([
      ["sticker-28", "blacksite-color.png", "blacksite", false],
      ["sticker-103", "howling-dawn.png", null, true],
      ["sticker-2156", "gold-autograph.png", "gold-autograph", true],
    ]);
  });
});
