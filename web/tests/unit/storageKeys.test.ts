import { describe, expect, it } from "vitest";
import { STORAGE_KEYS } from "../../src/shared/storageKeys";

// Text that no store accepts: broken JSON, the wrong JSON type, control characters.
const GARBAGE = ["{", "[1,", "NaN", '"x"', "\u0000\uffff", "true", "   "];

describe("browser storage", () => {
  it("reads every stored key as its default when given garbage", () => {
    for (const { key, read } of STORAGE_KEYS) {
      const fallback = read(null);
      for (const raw of GARBAGE) {
        expect(read(raw), `${key} given ${JSON.stringify(raw)}`).toEqual(fallback);
      }
    }
  });
});
