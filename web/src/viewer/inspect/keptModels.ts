// The third-person models a view had on screen when it went away (the user opened another page):
// coming back to the same model shows it at once instead of preparing, reading and parsing it
// again. Only the last few are kept, as each holds its scene on the GPU and its cache lease.
// No three.js here: the root drops them when the model source changes.
import type { StudioLoad } from "./loadStudioModel";

export const KEPT_MODELS = 3;

/** Oldest first. */
const kept = new Map<string, StudioLoad>();

/** Keeps a view's load under its id; the oldest beyond the bound is released. */
export function keepModel(id: string, load: StudioLoad): void {
  const before = kept.get(id);
  kept.delete(id);
  if (before && before !== load) before.release();
  kept.set(id, load);
  for (const [oldest, entry] of kept) {
    if (kept.size <= KEPT_MODELS) break;
    kept.delete(oldest);
    entry.release();
  }
}

/** The kept load of the id, still kept. */
export function keptModel(id: string): StudioLoad | null {
  return kept.get(id) ?? null;
}

/** The kept load of the id, handed over to the caller, who now releases it. */
export function takeKeptModel(id: string): StudioLoad | null {
  const load = kept.get(id) ?? null;
  kept.delete(id);
  return load;
}

/** Releases every kept model: they were built from a source no longer in use. */
export function releaseKeptModels(): void {
  const loads = [...kept.values()];
  kept.clear();
  for (const load of loads) load.release();
}
