// Worker: decodes sticker images and bakes their colour and glitter maps away from the page.
import { decodePngPixels, UnsupportedPng } from "./pngPixels";
import { colourBakeRows, emptyGlitterMaps, glitterBakeRows } from "./stickerBake";
import type { WorkerAnswer, WorkerJob } from "./bakeJob";

async function run(job: WorkerJob): Promise<{ answer: WorkerAnswer; transfer: Transferable[] }> {
  if (job.kind === "ping") return { answer: { id: job.id }, transfer: [] };
  if (job.kind === "decode") {
    try {
      const pixels = await decodePngPixels(new Uint8Array(job.bytes));
      return { answer: { id: job.id, pixels }, transfer: [pixels.data.buffer] };
    } catch (error) {
      // The bytes go back: the page decodes what this decoder leaves to the platform.
      if (error instanceof UnsupportedPng) return { answer: { id: job.id, failure: "unsupported", bytes: job.bytes }, transfer: [job.bytes] };
      return { answer: { id: job.id, failure: "decode" }, transfer: [] };
    }
  }
  if (job.kind === "colour") {
    const out = new Uint8ClampedArray(job.input.colour.width * job.input.colour.height * 4);
    colourBakeRows(job.input, out)(0, job.input.colour.height);
    return { answer: { id: job.id, colour: out }, transfer: [out.buffer] };
  }
  const maps = emptyGlitterMaps(job.input.width, job.input.height);
  glitterBakeRows(job.input, maps)(0, job.input.height);
  return { answer: { id: job.id, glitter: maps }, transfer: [maps.normal.buffer, maps.roughness.buffer, maps.metalness.buffer] };
}

self.onmessage = (event: MessageEvent<WorkerJob>) => {
  const job = event.data;
  run(job).then(
    ({ answer, transfer }) => self.postMessage(answer, { transfer }),
    () => self.postMessage({ id: job.id, failure: "decode" } satisfies WorkerAnswer),
  );
};
