import { describe, expect, it } from "vitest";
import { petClipLabels, shownPetClip } from "../../../src/main/studio/PetAnimationPanel";

describe("pet animation panel", () => {
  it("numbers repeated labels in list order", () => {
    const labels = petClipLabels(["chick_idle01", "chick_walk", "chick_idle02", "chick_peck01"], true);
    expect([...labels.values()]).toEqual(["Idle · 1", "Walk", "Idle · 2", "Peck"]);
  });

  it.each([
    [["idle", "walk"], "walk", "walk"],
    [["idle", "walk"], "run", "idle"],
    [["walk", "run"], null, "walk"],
    [[], null, null],
  ])("shows %j with %s requested as %s", (clips, current, shown) => {
    expect(shownPetClip(clips, current)).toBe(shown);
  });
});
