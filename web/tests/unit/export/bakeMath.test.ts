import { ClampToEdgeWrapping, RepeatWrapping, Vector2 } from "three";
import { describe, expect, it } from "vitest";
import {
  accessorySampleTimes, atlasRect, bakeSize, dilate, freeUvChannel, needsUnmappedUvs, petClipTime, remapUvs, shoulderSampleTimes,
} from "../../../src/viewer/export/bakeMath";

describe("atlas rectangles and the UV remap", () => {
  it.each([
    ["UVs inside 0 … 1", [0, 0, 1, 1], { x: 0, y: 0, width: 1, height: 1 }],
    ["edges a hair past whole units", [0.000001, -0.000001, 1.000001, 0.999999], { x: 0, y: 0, width: 1, height: 1 }],
    ["a range beyond 0 … 1", [-0.5, 0.2, 2.5, 0.8], { x: -1, y: 0, width: 4, height: 1 }],
    ["a degenerate range", [3, 3, 3, 3], { x: 3, y: 3, width: 1, height: 1 }],
  ])("%s", (_name, [minU, minV, maxU, maxV], expected) => {
    expect(atlasRect(minU, minV, maxU, maxV)).toEqual(expected);
  });

  it("maps every UV into the rectangle's square", () => {
    const uvs = new Float32Array([-1, 0, 3, 1, 1, 0.5]);
    remapUvs(uvs, { x: -1, y: 0, width: 4, height: 1 });
    expect([...uvs]).toEqual([0, 0, 1, 1, 0.5, 0.5]);
  });

  it("moves extra textures only when their look would change", () => {
    const repeating = { wrapS: RepeatWrapping, wrapT: RepeatWrapping, repeat: new Vector2(1, 1) };
    const clamped = { wrapS: ClampToEdgeWrapping, wrapT: ClampToEdgeWrapping, repeat: new Vector2(1, 1) };
    expect(needsUnmappedUvs(repeating, { x: 0, y: 0, width: 2, height: 1 })).toBe(true);
    expect(needsUnmappedUvs(repeating, { x: 1, y: -1, width: 1, height: 1 })).toBe(false);
    expect(needsUnmappedUvs(clamped, { x: 1, y: 0, width: 1, height: 1 })).toBe(true);
    expect(needsUnmappedUvs({ ...repeating, repeat: new Vector2(2, 1) }, { x: 1, y: 0, width: 1, height: 1 })).toBe(true);
  });

  it("takes the first UV channel that no mesh of the material has", () => {
    expect(freeUvChannel([["uv", "position"], ["uv", "uv1"]])).toBe(2);
    expect(freeUvChannel([["uv1"], ["uv2"], ["uv3"]])).toBeNull();
    expect(freeUvChannel([["uv"]])).toBe(1);
  });
});

describe("bake sizes and dilation", () => {
  it("keeps the bake within 1024 … 2048", () => {
    expect([bakeSize(), bakeSize(512, 1500), bakeSize(4096, 0)]).toEqual([1024, 1500, 2048]);
  });

  it("grows covered pixels one step per pass from the first covered neighbour", () => {
    // A 5 × 1 row: one red pixel in the middle, one blue at the right end.
    const row = new Uint8Array(20);
    row.set([255, 0, 0, 255], 8);
    row.set([0, 0, 255, 255], 16);
    dilate(row, 5, 1, 1);
    const colour = (x: number) => [...row.slice(x * 4, x * 4 + 4)];
    // Pixel 3 has red on its left and blue on its right: the left neighbour wins.
    expect([colour(0), colour(1), colour(3)]).toEqual([[0, 0, 0, 0], [255, 0, 0, 255], [255, 0, 0, 255]]);
    dilate(row, 5, 1, 2);
    expect(colour(0)).toEqual([255, 0, 0, 255]);
  });
});

describe("motion sample times", () => {
  it("samples accessories at 60 per second, the last at the duration", () => {
    const times = accessorySampleTimes(0.51);
    expect(times).toHaveLength(Math.ceil(0.51 * 60) + 1);
    expect(times.at(-1)).toBe(0.51);
    expect(accessorySampleTimes(0)).toEqual([0]);
  });

  it("samples a shoulder pet in max(1, ceil(d × 30)) equal steps", () => {
    expect(shoulderSampleTimes(1)).toHaveLength(31);
    expect(shoulderSampleTimes(0)).toEqual([0, 0]);
    expect(shoulderSampleTimes(0.1).at(-1)).toBeCloseTo(0.1);
  });

  it("keeps a pet clip of 0 s at its start instead of NaN", () => {
    expect(petClipTime(2.5, 2)).toBeCloseTo(0.5);
    expect(petClipTime(2.5, 0)).toBe(0);
    expect(petClipTime(2.5, -1)).toBe(0);
  });
});
