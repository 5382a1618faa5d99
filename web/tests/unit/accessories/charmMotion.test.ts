import { describe, expect, it } from "vitest";
import recorded from "./charmMotion.json";
import { MOTION_CASES, runMotionCase } from "./charmMotionCases";

// Recorded from the straightforward contact code; a faster one must give the same numbers bit for bit.
describe("charm motion", () => {
  it.each(MOTION_CASES.map((motion) => [motion.name, motion] as const))("%s stays exactly as recorded", (name, motion) => {
    expect(runMotionCase(motion, 30)).toEqual(recorded[name as keyof typeof recorded]);
  });
});
