// The glitter bake of a large sticker split into bands of rows, so that several workers bake it
// side by side. The first band is baked over the whole images (its maps become the answer); each
// other band is baked over its own copy of its rows and copied into place afterwards.
import { bakesOverImages, type GlitterInput, type GlitterMaps, type Pixels } from "./stickerBake";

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

/**
 * Cuts the later bands out of the images (copies of their rows); null when the bake cannot be
 * split (images of other sizes are resampled, which reads across bands).
 */
export function splitGlitter(input: GlitterInput, parts: number): GlitterSplit | null {
  const { width, height } = input;
  if (parts < 2 || height < 2 || !bakesOverImages(input)) return null;
  const firstRows = Math.ceil(height / parts);
  const bands: GlitterBand[] = [];
  for (let from = firstRows; from < height; from += firstRows) {
    const to = Math.min(height, from + firstRows);
    const cut = (image: Pixels): Pixels => ({ width, height: to - from, data: image.data.slice(from * width * 4, to * width * 4) });
    const { glitterNormal, glitterMask, normal, roughness } = input;
    bands.push({ from, input: { width, height: to - from, glitterNormal: cut(glitterNormal), glitterMask: cut(glitterMask), normal: normal && cut(normal), roughness: roughness && cut(roughness) } });
  }
  return { firstRows, bands };
}

/** Copies one band's baked maps into the whole maps. */
export function placeGlitterBand(whole: GlitterMaps, width: number, from: number, band: GlitterMaps): void {
  const at = from * width * 4;
  whole.normal.set(band.normal, at);
  whole.roughness.set(band.roughness, at);
  whole.metalness.set(band.metalness, at);
}
