// The page's side of the sticker bake worker: one shared worker, jobs matched by id. Where no
// worker can run (or it fails to start), callers bake on the page instead.
import type { GlitterMaps } from "./stickerBake";

export type PixelRole = "color" | "wear" | "scratches" | "normal" | "roughness" | "glitterNormal" | "glitterMask";

export interface BakeJob {
  id: number;
  /** PNG bytes per role. */
  images: Partial<Record<PixelRole, ArrayBuffer>>;
  tint: [number, number, number];
  saturation: number;
  wear: number;
  glitter: boolean;
}

export interface BakeAnswer {
  id: number;
  width?: number;
  height?: number;
  colour?: Uint8ClampedArray;
  glitter?: GlitterMaps;
  /** "unsupported": bake on the page instead; "decode": an image could not be read. */
  failure?: "unsupported" | "decode";
}

export type BakeResult = Required<Pick<BakeAnswer, "width" | "height" | "colour">> & { glitter?: GlitterMaps };

let worker: Worker | null | undefined;
let nextId = 1;
const pending = new Map<number, (answer: BakeAnswer) => void>();

function sharedWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = new Worker(new URL("./stickerBake.worker.ts", import.meta.url), { type: "module", name: "sticker bake" });
  } catch {
    worker = null;
    return worker;
  }
  worker.onmessage = (event: MessageEvent<BakeAnswer>) => {
    const settle = pending.get(event.data.id);
    pending.delete(event.data.id);
    settle?.(event.data);
  };
  // A worker that cannot start (or dies) hands its jobs back to the page, for good.
  worker.onerror = () => {
    worker?.terminate();
    worker = null;
    for (const settle of pending.values()) settle({ id: 0, failure: "unsupported" });
    pending.clear();
  };
  return worker;
}

/** Bakes in the worker; answers null when the page must do it itself. */
export function bakeInWorker(job: Omit<BakeJob, "id">): Promise<BakeResult | "decode" | null> {
  const target = sharedWorker();
  if (!target) return Promise.resolve(null);
  const id = nextId++;
  return new Promise((resolve) => {
    pending.set(id, (answer) => {
      if (answer.failure === "decode") resolve("decode");
      else if (answer.failure || !answer.colour || !answer.width || !answer.height) resolve(null);
      else resolve({ width: answer.width, height: answer.height, colour: answer.colour, glitter: answer.glitter });
    });
    target.postMessage({ ...job, id } satisfies BakeJob);
  });
}
