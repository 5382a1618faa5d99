// Worker: decodes a sticker's images and bakes its colour and glitter maps away from the page.
import { decodePngPixels, UnsupportedPng } from "./pngPixels";
import { colourBakeRows, emptyGlitterMaps, glitterBakeRows, type Pixels } from "./stickerBake";
import type { BakeAnswer, BakeJob } from "./bakeJob";

async function bake(job: BakeJob): Promise<{ answer: BakeAnswer; transfer: Transferable[] }> {
  const roles = Object.entries(job.images) as [keyof BakeJob["images"], ArrayBuffer][];
  const decoded = await Promise.all(roles.map(async ([role, bytes]) => [role, await decodePngPixels(new Uint8Array(bytes))] as const));
  const pixels: Partial<Record<keyof BakeJob["images"], Pixels>> = Object.fromEntries(decoded);
  const colour = pixels.color as Pixels;
  const { width, height } = colour;
  const baked = new Uint8ClampedArray(width * height * 4);
  colourBakeRows({ colour, tint: job.tint, saturation: job.saturation, wear: job.wear, wearImage: pixels.wear, scratches: pixels.scratches }, baked)(0, height);
  if (!job.glitter || !pixels.glitterNormal || !pixels.glitterMask) return { answer: { id: job.id, width, height, colour: baked }, transfer: [baked.buffer] };
  const maps = emptyGlitterMaps(width, height);
  glitterBakeRows({ width, height, glitterNormal: pixels.glitterNormal, glitterMask: pixels.glitterMask, normal: pixels.normal, roughness: pixels.roughness }, maps)(0, height);
  return {
    answer: { id: job.id, width, height, colour: baked, glitter: maps },
    transfer: [baked.buffer, maps.normal.buffer, maps.roughness.buffer, maps.metalness.buffer],
  };
}

self.onmessage = (event: MessageEvent<BakeJob>) => {
  const job = event.data;
  bake(job).then(
    ({ answer, transfer }) => self.postMessage(answer, { transfer }),
    (error: unknown) => self.postMessage({ id: job.id, failure: error instanceof UnsupportedPng ? "unsupported" : "decode" } satisfies BakeAnswer),
  );
};
