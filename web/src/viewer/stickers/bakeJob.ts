// The page's side of the sticker bake workers: a few shared workers, jobs matched by id, buffers
// handed over rather than copied. Where no worker runs (or one fails to start), callers decode and
// bake on the page instead.
import type { ColourBakeInput, ColourSettings, GlitterInput, GlitterMaps, Pixels } from "./stickerBake";

export type WorkerJob =
  | { id: number; kind: "ping" }
  | { id: number; kind: "decode"; bytes: ArrayBuffer }
  | { id: number; kind: "colour"; input: ColourBakeInput }
  | { id: number; kind: "colourPng"; bytes: ArrayBuffer; settings: ColourSettings }
  | { id: number; kind: "glitter"; input: GlitterInput; rows?: [number, number] };

export interface WorkerAnswer {
  id: number;
  pixels?: Pixels;
  colour?: Uint8ClampedArray;
  /** The colour image's size, with a colour bake made straight from its PNG. */
  size?: { width: number; height: number };
  glitter?: GlitterMaps;
  /** "unsupported": the page decodes these bytes itself; "decode": the image could not be read. */
  failure?: "unsupported" | "decode" | "stopped";
  bytes?: ArrayBuffer;
}

const POOL = 3;
let workers: Worker[] | null | undefined;
let nextId = 1;
const pending = new Map<number, (answer: WorkerAnswer) => void>();
// Jobs in flight per worker: a new job goes to the least busy one.
const busy = new Map<Worker, number>();

function startWorker(): Worker {
  const worker = new Worker(new URL("./stickerBake.worker.ts", import.meta.url), { type: "module", name: "sticker bake" });
  worker.onmessage = (event: MessageEvent<WorkerAnswer>) => {
    busy.set(worker, Math.max(0, (busy.get(worker) ?? 1) - 1));
    const settle = pending.get(event.data.id);
    pending.delete(event.data.id);
    settle?.(event.data);
  };
  // A worker that cannot start (or dies) ends its jobs, and the page bakes from then on.
  worker.onerror = () => {
    for (const started of workers ?? []) started.terminate();
    workers = null;
    for (const settle of pending.values()) settle({ id: 0, failure: "stopped" });
    pending.clear();
  };
  return worker;
}

function pool(): Worker[] | null {
  if (workers !== undefined) return workers;
  try {
    const size = Math.max(1, Math.min(POOL, (navigator.hardwareConcurrency || 2) - 1));
    workers = Array.from({ length: size }, startWorker);
  } catch {
    workers = null;
  }
  return workers;
}

let ready: Promise<boolean> | null = null;

/**
 * Whether jobs can go to workers: every worker has answered once. A worker script that cannot be
 * loaded fails here, before any image bytes are handed over.
 */
export function workersReady(): Promise<boolean> {
  ready ??= (async () => {
    const all = pool();
    if (!all) return false;
    const answers = await Promise.all(all.map(() => post({ id: nextId++, kind: "ping" }, [])));
    return answers.every((answer) => !answer.failure) && workers !== null;
  })();
  return ready;
}

function post(job: WorkerJob, transfer: Transferable[]): Promise<WorkerAnswer> {
  const all = pool();
  if (!all) return Promise.resolve({ id: job.id, failure: "stopped" });
  const worker = all.reduce((best, next) => ((busy.get(next) ?? 0) < (busy.get(best) ?? 0) ? next : best));
  busy.set(worker, (busy.get(worker) ?? 0) + 1);
  return new Promise((resolve) => {
    pending.set(job.id, resolve);
    worker.postMessage(job, transfer);
  });
}

/** Straight pixels of PNG bytes (the bytes are handed over); `bytes` back when the page must decode. */
export function decodeInWorker(bytes: ArrayBuffer): Promise<WorkerAnswer> {
  return post({ id: nextId++, kind: "decode", bytes }, [bytes]);
}

/** The colour bake; the input's pixel buffers are handed over. */
export function bakeColourInWorker(input: ColourBakeInput): Promise<WorkerAnswer> {
  const buffers = [input.colour, input.wearImage, input.scratches].filter((image): image is Pixels => !!image).map((image) => image.data.buffer as ArrayBuffer);
  return post({ id: nextId++, kind: "colour", input }, [...new Set(buffers)]);
}

/** The colour bake straight from the colour PNG's bytes (handed over); `bytes` back when the page must decode. */
export function bakeColourPngInWorker(bytes: ArrayBuffer, settings: ColourSettings): Promise<WorkerAnswer> {
  return post({ id: nextId++, kind: "colourPng", bytes, settings }, [bytes]);
}

/** The glitter maps, or only their rows [from, to) when given; the input's pixel buffers are handed over. */
export function bakeGlitterInWorker(input: GlitterInput, rows?: [number, number]): Promise<WorkerAnswer> {
  const buffers = [input.glitterNormal, input.glitterMask, input.normal, input.roughness].filter((image): image is Pixels => !!image).map((image) => image.data.buffer as ArrayBuffer);
  return post({ id: nextId++, kind: "glitter", input, rows }, [...new Set(buffers)]);
}

/** How many workers have no job now: a job split over more would wait for a busy one. */
export function idleWorkers(): number {
  return (workers ?? []).filter((worker) => !busy.get(worker)).length;
}
