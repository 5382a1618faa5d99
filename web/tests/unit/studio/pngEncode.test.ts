import { crc32, inflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { encodePng } from "../../../src/main/studio/pngEncode";

/** A canvas context that only answers its pixels. */
const contextOf = (rgba: number[]) => ({ getImageData: () => ({ data: Uint8ClampedArray.from(rgba) }) }) as unknown as CanvasRenderingContext2D;

/** Chunks with checked CRCs, and the pixels read back as RGBA. */
function decode(png: Buffer) {
  expect([...png.subarray(0, 8)]).toEqual([137, 80, 78, 71, 13, 10, 26, 10]);
  const chunks: { type: string; data: Buffer }[] = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const type = png.subarray(at + 4, at + 8).toString("latin1");
    const data = png.subarray(at + 8, at + 8 + length);
    expect(png.readUInt32BE(at + 8 + length)).toBe(crc32(png.subarray(at + 4, at + 8 + length)));
    chunks.push({ type, data });
    at += 12 + length;
  }
  const header = chunks[0].data;
  const [width, height, channels] = [header.readUInt32BE(0), header.readUInt32BE(4), header[9] === 6 ? 4 : 3];
  const rows = inflateSync(Buffer.concat(chunks.filter((chunk) => chunk.type === "IDAT").map((chunk) => chunk.data)));
  const stride = width * channels;
  const pixels: number[] = [];
  let above = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    expect(rows[y * (stride + 1)]).toBe(2);
    const row = Uint8Array.from(rows.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)), (value, index) => (value + above[index]) & 0xff);
    for (let x = 0; x < width; x++) pixels.push(...row.subarray(x * channels, x * channels + 3), channels === 4 ? row[x * channels + 3] : 255);
    above = row;
  }
  return { types: chunks.map((chunk) => chunk.type), width, height, bitDepth: header[8], colourType: header[9], pixels };
}

describe("encodePng", () => {
  const opaque = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 200, 30, 255, 255, 255, 255, 255, 0, 0, 0, 255];
  const seeThrough = opaque.map((value, index) => (index === 7 ? 0 : index === 19 ? 128 : value));
  it.each([
    ["an opaque picture as RGB", opaque, 2],
    ["a picture with transparent pixels as RGBA", seeThrough, 6],
  ])("writes %s that reads back pixel for pixel", async (_name, rgba, colourType) => {
    const png = await encodePng(contextOf(rgba), 3, 2);
    expect(png?.type).toBe("image/png");
    const decoded = decode(Buffer.from(await png!.arrayBuffer()));
    expect(decoded).toEqual({ types: ["IHDR", "IDAT", "IEND"], width: 3, height: 2, bitDepth: 8, colourType, pixels: rgba });
  });

  it("leaves the encoding to the canvas where there is no deflate stream", async () => {
    const stream = globalThis.CompressionStream;
    // @ts-expect-error: a browser without compression streams
    delete globalThis.CompressionStream;
    try {
      expect(await encodePng(contextOf(opaque), 3, 2)).toBeNull();
    } finally {
      globalThis.CompressionStream = stream;
    }
  });
});
