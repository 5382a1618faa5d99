import { describe, expect, it } from "vitest";
import { paintStatusOf } from "../../../src/viewer/inspect/StudioModelView";
import type { StudioModelState } from "../../../src/viewer/inspect/useStudioModel";

const ready = (paint: unknown): StudioModelState => ({ state: "ready", geometry: { manifest: { key: "k", model: "model", paint } } } as unknown as StudioModelState);

describe("third-person paint status", () => {
  it.each([
    ["still loading", { state: "loading" } as StudioModelState, 44, null, "loading"],
    ["load failed", { state: "error", message: "x" } as StudioModelState, 44, null, "unavailable"],
    ["finish asked, none prepared", ready(undefined), 44, null, "unavailable"],
    ["vanilla item", ready(undefined), 0, null, "base"],
    ["painter still working", ready({ vmat: "m" }), 44, null, "loading"],
    ["painted", ready({ vmat: "m" }), 44, "painted", "painted"],
    ["textures missing", ready({ vmat: "m" }), 44, "incomplete", "unavailable"],
  ] as const)("%s", (_name, model, paintIndex, painter, expected) => {
    expect(paintStatusOf(model, paintIndex, painter)).toBe(expected);
  });
});
