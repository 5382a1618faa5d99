import { PNG } from "pngjs";
import { describe, expect, it } from "vitest";
import { bakeColourPng } from "../../../src/viewer/stickers/pngColourBake";
import { UnsupportedPng, decodePngPixels, expandToRgba, pngSize, rowSplitter, unfilter } from "../../../src/viewer/stickers/pngPixels";
import { bakeStickerColour } from "../../../src/viewer/stickers/stickerBake";

/** A 3 × 2 image with a nearly transparent pixel whose colour must survive. */
const RGBA = [
  [200, 40, 10, 3], [0, 255, 0, 255], [1, 2, 3, 0],
  [255, 255, 255, 128], [10, 20, 30, 40], [90, 80, 70, 255],
];

function encode(colorType: number, bitDepth: 8 | 16, inputHasAlpha = true): Uint8Array {
  const png = new PNG({ width: 3, height: 2, colorType, inputColorType: 6, inputHasAlpha, bitDepth } as never);
  // 16-bit images take 16-bit samples: v × 257 keeps v as the high byte.
  png.data = bitDepth === 16 ? (Uint16Array.from(RGBA.flat(), (value) => value * 257) as never) : Buffer.from(RGBA.flat());
  return new Uint8Array(PNG.sync.write(png, { colorType, inputColorType: 6, bitDepth } as never));
}

describe("PNG pixels decoded in script", () => {
  it.each([
    ["RGBA 8-bit keeps straight colour at alpha 3", 6, 8, RGBA],
    ["RGBA 16-bit", 6, 16, RGBA],
    // The encoder lays transparent pixels over white when it drops alpha: compare with its own reading.
    ["RGB drops alpha", 2, 8, null],
    ["grey", 0, 8, null],
    ["grey with alpha", 4, 8, null],
  ])("%s", async (_name, colorType, depth, expected) => {
    const bytes = encode(colorType, depth as 8 | 16);
    const pixels = await decodePngPixels(bytes);
    expect([pixels.width, pixels.height]).toEqual([3, 2]);
    expect([...pixels.data]).toEqual(expected ? expected.flat() : [...PNG.sync.read(Buffer.from(bytes)).data]);
  });

  it.each([
    // [rows with their filter bytes, height, stride, bytes per pixel, expected]
    ["Up on the second row", [1, 10, 5, 2, 1, 1], 2, 2, 1, [10, 15, 11, 16]],
    ["Average on the second row", [1, 10, 5, 3, 1, 1], 2, 2, 1, [10, 15, 6, 11]],
    ["Paeth on the second row", [1, 10, 5, 4, 1, 1], 2, 2, 1, [10, 15, 11, 16]],
    ["Up on the first row", [2, 10, 5], 1, 2, 1, [10, 5]],
    ["Average on the first row", [3, 10, 5], 1, 2, 1, [10, 10]],
    ["Paeth on the first row", [4, 10, 5], 1, 2, 1, [10, 15]],
    ["Average with two-byte pixels", [0, 1, 2, 3, 4, 3, 1, 1, 1, 1], 2, 4, 2, [1, 2, 3, 4, 1, 2, 3, 4]],
    ["Paeth with two-byte pixels", [0, 1, 2, 3, 4, 4, 1, 1, 1, 1], 2, 4, 2, [1, 2, 3, 4, 2, 3, 4, 5]],
    ["Sub wraps around", [1, 200, 100], 1, 2, 1, [200, 44]],
  ])("undoes the row filter: %s", (_name, rows, height, stride, bpp, expected) => {
    expect([...unfilter(new Uint8Array(rows), height, stride, bpp)]).toEqual(expected);
  });

  it("refuses an unknown row filter", () => {
    expect(() => unfilter(new Uint8Array([7, 0]), 1, 1, 1)).toThrow("Invalid PNG filter");
  });

  it.each([0, 1, 2, 3, 4])("reads a noisy image written with row filter %i like the reference reader", async (filterType) => {
    const png = new PNG({ width: 17, height: 9 });
    let state = 7 + filterType;
    for (let i = 0; i < png.data.length; i++) {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      png.data[i] = state >>> 24;
    }
    const bytes = PNG.sync.write(png, { filterType } as never);
    const pixels = await decodePngPixels(new Uint8Array(bytes));
    expect([...pixels.data]).toEqual([...PNG.sync.read(bytes).data]);
  });

  it.each([
    ["one byte at a time", [1]],
    ["a row and a byte", [6]],
    ["exactly one row", [5]],
    ["parts ending inside rows", [3, 4, 9, 1]],
    ["everything and more at once", [40]],
  ])("cuts inflated parts into rows: %s", (_name, sizes) => {
    // Four rows of a stride of 4 (filter byte first), then bytes past the image.
    const bytes = Uint8Array.from({ length: 22 }, (_, at) => at);
    const rows: number[][] = [];
    const splitter = rowSplitter(4, 4, (part, at) => rows.push([...part.subarray(at, at + 5)]));
    for (let at = 0, turn = 0; at < bytes.length; turn++) {
      const size = sizes[turn % sizes.length];
      splitter.push(bytes.subarray(at, at + size));
      at += size;
    }
    expect(rows).toEqual([0, 5, 10, 15].map((first) => [first, first + 1, first + 2, first + 3, first + 4]));
    expect(splitter.complete()).toBe(true);
  });

  it.each([
    ["RGBA", 6, 8, 0.4],
    ["RGBA unworn", 6, 8, 0],
    ["RGB", 2, 8, 0.4],
    ["RGBA 16-bit", 6, 16, 0.4],
    ["grey with alpha", 4, 8, 0.4],
  ])("bakes the colour straight from a noisy %s PNG like the bake of its decoded pixels", async (_name, colorType, bitDepth, wear) => {
    const png = new PNG({ width: 23, height: 11, colorType, inputColorType: 6, bitDepth } as never);
    let state = colorType + bitDepth;
    const noise = Array.from({ length: 23 * 11 * 4 }, () => (state = (Math.imul(state, 1664525) + 1013904223) >>> 0) >>> 24);
    png.data = bitDepth === 16 ? (Uint16Array.from(noise, (value) => value * 257) as never) : Buffer.from(noise);
    const bytes = new Uint8Array(PNG.sync.write(png, { colorType, inputColorType: 6, bitDepth } as never));
    const settings = { tint: [1, 0.9, 0.8] as [number, number, number], saturation: 0.8, wear };
    const baked = await bakeColourPng(bytes, settings);
    expect([baked.width, baked.height]).toEqual([23, 11]);
    expect(pngSize(bytes)).toEqual({ width: 23, height: 11 });
    expect([...baked.colour]).toEqual([...bakeStickerColour({ colour: await decodePngPixels(bytes), ...settings })]);
  });

  it("expands grey, grey with alpha, keyed colours and palettes", () => {
    const grey = { width: 2, height: 1, depth: 8, colourType: 0 };
    expect([...expandToRgba(new Uint8Array([9, 50]), grey, null, new Uint8Array([0, 50]))]).toEqual([9, 9, 9, 255, 50, 50, 50, 0]);
    expect([...expandToRgba(new Uint8Array([9, 7, 50, 0]), { ...grey, colourType: 4 }, null, null)]).toEqual([9, 9, 9, 7, 50, 50, 50, 0]);
    const palette = new Uint8Array([1, 2, 3, 4, 5, 6]);
    expect([...expandToRgba(new Uint8Array([1, 0]), { ...grey, colourType: 3 }, palette, new Uint8Array([17]))]).toEqual([4, 5, 6, 255, 1, 2, 3, 17]);
    expect(() => expandToRgba(new Uint8Array([2, 0]), { ...grey, colourType: 3 }, palette, null)).toThrow("palette");
  });

  it("leaves interlaced images to the platform and refuses what is not a PNG", async () => {
    const bytes = encode(6, 8);
    const interlaced = bytes.slice();
    // IHDR's interlace byte sits at 8 (signature) + 8 (chunk head) + 12.
    interlaced[28] = 1;
    await expect(decodePngPixels(interlaced)).rejects.toBeInstanceOf(UnsupportedPng);
    await expect(decodePngPixels(new Uint8Array(40))).rejects.toThrow("Invalid PNG");
    await expect(decodePngPixels(bytes.slice(0, 45))).rejects.toThrow();
  });
});
