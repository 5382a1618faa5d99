import { MeshStandardMaterial, Texture } from "three";
import { describe, expect, it } from "vitest";
import { stickerAspect, stickerSheet } from "../../../src/viewer/stickers/stickerItem";

describe("sticker item sheet", () => {
  it.each([
    ["a wide image", { width: 200, height: 100 }, 2],
    ["a tall image", { width: 50, height: 100 }, 0.5],
    ["no size", {}, 1],
    ["a zero height", { width: 10, height: 0 }, 1],
  ])("aspect of %s", (_name, image, aspect) => {
    const material = new MeshStandardMaterial({ map: new Texture(image as never) });
    expect(stickerAspect(material)).toBe(aspect);
  });

  it.each([
    [2, 1, 0.5],
    [0.5, 0.5, 1],
  ])("aspect %s gives a %s × %s sheet of 12 × 12 segments, raised 0.008 in the middle and flat-ish at the edges", (aspect, width, height) => {
    const sheet = stickerSheet(aspect);
    expect([sheet.parameters.width, sheet.parameters.height, sheet.parameters.widthSegments, sheet.parameters.heightSegments]).toEqual([width, height, 12, 12]);
    const position = sheet.getAttribute("position");
    const zAt = (x: number, y: number) => {
      for (let index = 0; index < position.count; index += 1) if (Math.abs(position.getX(index) - x) < 1e-9 && Math.abs(position.getY(index) - y) < 1e-9) return position.getZ(index);
      throw new Error("no such vertex");
    };
    expect(zAt(0, 0)).toBeCloseTo(0.008, 9);
    // cos(π/2) at the edges.
    expect(zAt(width / 2, 0)).toBeCloseTo(0, 9);
    expect(zAt(width / 4, height / 4)).toBeCloseTo(0.008 * Math.cos(Math.PI / 4) ** 2, 9);
  });
});
