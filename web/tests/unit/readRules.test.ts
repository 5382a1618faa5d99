import { describe, expect, it } from "vitest";
import { DEFAULT_PREFERENCES, normalizePreferences, readPreferences, type Preferences } from "../../src/shared/preferences";
import { normalizeWorkspace, workspacePage, defaultWorkspace } from "../../src/shared/workspace";

describe("preferences read rules", () => {
  const cases: [string, Record<string, unknown>, Partial<Preferences>][] = [
    ["old multiplier 1.0 is no offset", { brightness: 1.0 }, { brightness: 0 }],
    ["old multiplier 1.8", { brightness: 1.8 }, { brightness: 85 }],
    ["old multiplier 0.35 floors at -100", { brightness: 0.35 }, { brightness: -100 }],
    ["multiplier outside the old range", { brightness: 0.2 }, { brightness: 0 }],
    ["offset wins over the multiplier and is clamped", { brightnessOffset: 150, brightness: 1.8 }, { brightness: 100 }],
    ["offset is not rounded", { brightnessOffset: -12.5 }, { brightness: -12.5 }],
    ["non-finite offset falls back to the multiplier", { brightnessOffset: "7", brightness: 0.5 }, { brightness: -100 }],
    ["interface scale off the list", { interfaceScale: 95 }, { interfaceScale: 100 }],
    ["interface scale on the list", { interfaceScale: 125 }, { interfaceScale: 125 }],
    ["fov below range", { firstPersonFov: 34 }, { firstPersonFov: 0 }],
    ["fov not an integer", { firstPersonFov: 35.5 }, { firstPersonFov: 0 }],
    ["fov lowest kept", { firstPersonFov: 35 }, { firstPersonFov: 35 }],
    ["fov above range", { firstPersonFov: 106 }, { firstPersonFov: 0 }],
    ["bloom false", { bloom: false }, { bloom: 0 }],
    ["bloom true", { bloom: true }, { bloom: 100 }],
    ["bloom rounded and clamped", { bloom: 140.4 }, { bloom: 100 }],
    ["bloom rounded", { bloom: 33.6 }, { bloom: 34 }],
    ["light rotation rounded and clamped", { lightRotation: -200.2 }, { lightRotation: -180 }],
    ["light rotation text", { lightRotation: "90" }, { lightRotation: 0 }],
    ["spin only when exactly true", { spin: "true" }, { spin: false }],
    ["spin true", { spin: true }, { spin: true }],
    ["capture alpha boolean kept", { captureAlpha: true }, { captureAlpha: true }],
    ["capture alpha number", { captureAlpha: 1 }, { captureAlpha: false }],
    ["unknown theme", { theme: "sepia" }, { theme: "dark" }],
    ["purple theme kept", { theme: "purple" }, { theme: "purple" }],
    ["unknown angle", { angle: "bottom" }, { angle: "initial" }],
    ["unknown lighting", { lighting: "warm" }, { lighting: "studio" }],
    ["unknown background", { background: "white" }, { background: "graphite" }],
    ["light background", { background: "neutral" }, { background: "neutral" }],
  ];
  it.each(cases)("%s", (_name, stored, expected) => {
    expect(normalizePreferences(stored)).toEqual({ ...DEFAULT_PREFERENCES, ...expected });
  });

  it("reads its own written form back unchanged", () => {
    const chosen: Preferences = { ...DEFAULT_PREFERENCES, brightness: -40, theme: "night", interfaceScale: 80, bloom: 0 };
    const written = JSON.stringify({ ...chosen, brightnessOffset: chosen.brightness });
    expect(readPreferences(written)).toEqual(chosen);
  });
});

describe("workspace read rules", () => {
  const base = defaultWorkspace();
  const cases: [string, Record<string, unknown>, Record<string, unknown>][] = [
    ["settings page kept", { page: "settings" }, { page: "settings" }],
    ["panel page read as inspect", { page: "panel" }, { page: "inspect" }],
    ["studio id kept when a string", { studioId: "skin-1" }, { studioId: "skin-1" }],
    ["studio id dropped otherwise", { studioId: 7 }, {}],
    ["glove id not a string", { gloveId: 5 }, { gloveId: null }],
    ["weapon id null kept", { weaponId: null }, { weaponId: null }],
    ["weapon id number dropped", { weaponId: 3 }, {}],
    [
      "finish entries out of range dropped",
      { finishes: { a: { seed: 1001, float: 0.5 }, b: { seed: 4, float: 0.25 }, c: { seed: 4.5, float: 0.1 }, d: { seed: 1, float: 1.2 } } },
      { finishes: { b: { seed: 4, float: 0.25 } } },
    ],
    ["finishes as an array", { finishes: [{ seed: 1, float: 0 }] }, {}],
    [
      "shoulder pets need an agent key and a pet id",
      { shoulderPets: { "agent-1": "pet-12", "agent-2": "pet-3_", "agent-3": "pet-4_05", "agent-4": "pet-x", "skin-1": "pet-1" } },
      { shoulderPets: { "agent-1": "pet-12", "agent-2": "pet-3_", "agent-3": "pet-4_05" } },
    ],
    [
      "pet animations need a pet key and a clip name",
      { petAnimations: { "pet-1": "idle", "pet-2": "  ", "agent-1": "idle", "pet-3": 4 } },
      { petAnimations: { "pet-1": "idle" } },
    ],
    ["crafts not an object", { crafts: "x" }, {}],
  ];
  it.each(cases)("%s", (_name, stored, expected) => {
    expect(normalizeWorkspace(stored)).toEqual({ ...base, ...expected });
  });

  it("passes every craft entry through the studio's normaliser", () => {
    const seen: unknown[] = [];
    const workspace = normalizeWorkspace({ crafts: { a: 1, b: { stickers: [] } } }, (value) => {
      seen.push(value);
      return { cleaned: true };
    });
    expect(seen).toEqual([1, { stickers: [] }]);
    expect(workspace.crafts).toEqual({ a: { cleaned: true }, b: { cleaned: true } });
  });

  it("keeps a stored __proto__ key as plain data", () => {
    const workspace = normalizeWorkspace(JSON.parse('{"finishes": {"__proto__": {"seed": 1, "float": 0.5}}}'));
    expect(Object.keys(workspace.finishes)).toEqual(["__proto__"]);
    expect(({} as Record<string, unknown>).seed).toBeUndefined();
  });

  it.each([
    ["panel", "inspect"],
    ["preview", "inspect"],
    ["scene", "inspect"],
    ["favorites", "favorites"],
  ])("page %s is written as %s", (page, written) => {
    expect(workspacePage(page)).toBe(written);
  });
});
