// The glitter bake of a large sticker split into bands of rows, so that several workers bake it
// side by side. The first band is baked over the whole images (its maps become the answer); each
// other band is baked over its own copy of its rows and copied into place afterwards. The page
// copies a little at a time: a 2048² map is 16 MB.
import { nextTask } from "../export/taskSlices";
import { bakesOverImages, type GlitterInput, type GlitterMaps, type Pixels } from "./stickerBake";

const STEP_BYTES = 1 << 20;

export interface GlitterBand {
  /** First row of the band in the whole maps. */
  from: number;
  input: GlitterInput;
}

export interface GlitterSplit {
  /** Rows [0, firstRows) are baked over the whole images. */
  firstRows: number;
  bands: GlitterBand[];
}

type Turn = () => Promise<void>;

/** Copies `length` bytes from `source[from…]` to `target[to…]`, giving the event loop a turn between steps. */
async function copyInSteps(source: Uint8Array | Uint8ClampedArray, from: number, target: Uint8Array | Uint8ClampedArray, to: number, length: number, turn: Turn): Promise<void> {
  for (let done = 0; done < length; done += STEP_BYTES) {
    if (done > 0) await turn();
    const size = Math.min(STEP_BYTES, length - done);
    target.set(source.subarray(from + done, from + done + size), to + done);
  }
}

/**
 * Cuts the later bands out of the images (copies of their rows); null when the bake cannot be
 * split (images of other sizes are resampled, which reads across bands).
 */
export async function splitGlitter(input: GlitterInput, parts: number, turn: Turn = nextTask): Promise<GlitterSplit | null> {
  const { width, height } = input;
  if (parts < 2 || height < 2 || !bakesOverImages(input)) return null;
  const firstRows = Math.ceil(height / parts);
  const bands: GlitterBand[] = [];
  for (let from = firstRows; from < height; from += firstRows) {
    const to = Math.min(height, from + firstRows);
    const cut = async (image: Pixels): Promise<Pixels> => {
      const data = new Uint8Array((to - from) * width * 4);
      await copyInSteps(image.data, from * width * 4, data, 0, data.length, turn);
      await turn();
      return { width, height: to - from, data };
    };
    const { glitterNormal, glitterMask, normal, roughness } = input;
    const band = { width, height: to - from, glitterNormal: await cut(glitterNormal), glitterMask: await cut(glitterMask) };
    bands.push({ from, input: { ...band, normal: normal && (await cut(normal)), roughness: roughness && (await cut(roughness)) } });
  }
  return { firstRows, bands };
}

/** Copies one band's baked maps into the whole maps. */
export async function placeGlitterBand(whole: GlitterMaps, width: number, from: number, band: GlitterMaps, turn: Turn = nextTask): Promise<void> {
  for (const map of ["normal", "roughness", "metalness"] as const) {
    await turn();
    await copyInSteps(band[map], 0, whole[map], from * width * 4, band[map].length, turn);
  }
}
