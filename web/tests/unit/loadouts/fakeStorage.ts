// An in-memory storage whose writes can be refused, as a full browser storage refuses them.
import type { StorageLike } from "../../../src/main/loadouts/storedList";

export class FakeStorage implements StorageLike {
  readonly items = new Map<string, string>();
  full = false;
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.full) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    this.items.set(key, value);
  }
}

/** Ids "id-1", "id-2", … in order. */
export function counter(prefix = "id") {
  let next = 0;
  return () => `${prefix}-${++next}`;
}
