// Worker: decodes sticker images and bakes their colour and glitter maps away from the page.
import { decodePngPixels, UnsupportedPng } from "./pngPixels";
import { bakeColourPng } from "./pngColourBake";
import { colourBakeRows, glitterBakeRows, glitterMapsOver } from "./stickerBake";
import type { WorkerAnswer, WorkerJob } from "./bakeJob";

/** A decoding job's answer, or the bytes back when the page must decode what this decoder leaves to the platform. */
async function decoding(job: { id: number; bytes: ArrayBuffer }, work: () => Promise<{ answer: WorkerAnswer; transfer: Transferable[] }>) {
  try {
    return await work();
  } catch (error) {
    if (error instanceof UnsupportedPng) return { answer: { id: job.id, failure: "unsupported", bytes: job.bytes } satisfies WorkerAnswer, transfer: [job.bytes] };
    return { answer: { id: job.id, failure: "decode" } satisfies WorkerAnswer, transfer: [] };
  }
}

async function run(job: WorkerJob): Promise<{ answer: WorkerAnswer; transfer: Transferable[] }> {
  if (job.kind === "ping") return { answer: { id: job.id }, transfer: [] };
  if (job.kind === "decode") {
    return decoding(job, async () => {
      const pixels = await decodePngPixels(new Uint8Array(job.bytes));
      return { answer: { id: job.id, pixels }, transfer: [pixels.data.buffer] };
    });
  }
  if (job.kind === "colourPng") {
    return decoding(job, async () => {
      const { width, height, colour } = await bakeColourPng(new Uint8Array(job.bytes), job.settings);
      return { answer: { id: job.id, colour, size: { width, height } }, transfer: [colour.buffer] };
    });
  }
  if (job.kind === "colour") {
    const out = new Uint8ClampedArray(job.input.colour.width * job.input.colour.height * 4);
    colourBakeRows(job.input, out)(0, job.input.colour.height);
    return { answer: { id: job.id, colour: out }, transfer: [out.buffer] };
  }
  const maps = glitterMapsOver(job.input);
  const [from, to] = job.rows ?? [0, job.input.height];
  glitterBakeRows(job.input, maps)(from, to);
  return { answer: { id: job.id, glitter: maps }, transfer: [maps.normal.buffer, maps.roughness.buffer, maps.metalness.buffer] };
}

self.onmessage = (event: MessageEvent<WorkerJob>) => {
  const job = event.data;
  run(job).then(
    ({ answer, transfer }) => self.postMessage(answer, { transfer }),
    () => self.postMessage({ id: job.id, failure: "decode" } satisfies WorkerAnswer),
  );
};
