// The colour bake straight from a colour PNG: each row is baked as soon as it is unfiltered, so the
// straight pixels of the whole image are never kept and never read a second time.
import { readPng, streamPngRows } from "./pngPixels";
import { colourRowBake, type ColourSettings } from "./stickerBake";

export interface BakedColour {
  width: number;
  height: number;
  colour: Uint8ClampedArray;
}

/** Only for settings that read nothing but the colour image (no wear or scratch image). */
export async function bakeColourPng(bytes: Uint8Array, settings: ColourSettings): Promise<BakedColour> {
  const image = readPng(bytes);
  const { width, height } = image.header;
  const colour = new Uint8ClampedArray(width * height * 4);
  await streamPngRows(image, colourRowBake(settings, width, height, colour));
  return { width, height, colour };
}
