import { afterEach, describe, expect, it } from "vitest";
import { Group } from "three";
import { KEPT_MODELS, keepModel, keptModel, releaseKeptModels, takeKeptModel } from "../../../src/viewer/inspect/keptModels";
import type { StudioLoad } from "../../../src/viewer/inspect/loadStudioModel";

/** A load that counts its releases. */
function load(): StudioLoad & { releases: number } {
  const made = {
    geometry: { model: new Group(), manifest: { key: "" }, clips: [], fit: { shift: undefined as never, scale: 1, radius: 1, verticalAxis: false } },
    releases: 0,
    release: () => void (made.releases += 1),
  };
  return made;
}

afterEach(() => releaseKeptModels());

describe("kept third-person models", () => {
  it("keeps the last few, releasing the oldest beyond them once", () => {
    const loads = Array.from({ length: KEPT_MODELS + 2 }, load);
    loads.forEach((made, i) => keepModel(`model ${i}`, made));
    expect(loads.map((made) => made.releases)).toEqual(loads.map((_, i) => (i < 2 ? 1 : 0)));
    expect(keptModel("model 0")).toBeNull();
    expect(keptModel(`model ${KEPT_MODELS + 1}`)).toBe(loads.at(-1));
  });

  it("counts a model taken back and kept again as the newest", () => {
    const loads = Array.from({ length: KEPT_MODELS }, load);
    loads.forEach((made, i) => keepModel(`model ${i}`, made));
    const first = takeKeptModel("model 0")!;
    expect(first).toBe(loads[0]);
    expect(takeKeptModel("model 0")).toBeNull();
    keepModel("model 0", first);
    keepModel("another", load());
    expect(loads.map((made) => made.releases)).toEqual([0, 1, 0]);
    expect(keptModel("model 0")).toBe(first);
  });

  it("releases a model kept under an id that already holds another", () => {
    const [older, newer] = [load(), load()];
    keepModel("same", older);
    keepModel("same", newer);
    expect([older.releases, newer.releases]).toEqual([1, 0]);
    expect(keptModel("same")).toBe(newer);
  });

  it("releases every kept model when the source changes, and keeps nothing after", () => {
    const loads = [load(), load()];
    loads.forEach((made, i) => keepModel(`model ${i}`, made));
    releaseKeptModels();
    expect(loads.map((made) => made.releases)).toEqual([1, 1]);
    expect(keptModel("model 1")).toBeNull();
  });
});
