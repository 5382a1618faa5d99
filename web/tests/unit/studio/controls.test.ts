import { describe, expect, it } from "vitest";
import { clampPanelPosition, panelOffset, stageClear } from "../../../src/main/studio/panelLayout";
import { studioKeyAction, type StudioKeyEvent } from "../../../src/main/studio/studioKeys";
import { firstPersonRefused, initialStudioState, studioReducer, type StudioAction } from "../../../src/main/studio/studioState";

const stage = { width: 1000, height: 600 };
const panel = { width: 300, height: 400 };

describe("floating panel", () => {
  it.each([
    [{ x: -50, y: -50 }, { x: 8, y: 8 }],
    [{ x: 900, y: 500 }, { x: 692, y: 114 }],
    [{ x: 120.5, y: 60 }, { x: 120.5, y: 60 }],
  ])("keeps %o on the stage at %o", (position, kept) => {
    expect(clampPanelPosition(position, stage, panel)).toEqual(kept);
  });

  it("stays at the top left edge when the stage is smaller than the panel", () => {
    expect(clampPanelPosition({ x: 40, y: 40 }, { width: 200, height: 300 }, panel)).toEqual({ x: 8, y: 8 });
  });

  it.each([
    // At the right edge the larger free part lies left of the panel.
    [{ x: 692, y: 8 }, true, (1000 - 692) / 2000],
    [{ x: 8, y: 8 }, true, -(1000 - 692) / 2000],
    // A panel in the middle leaves 350 px either side: the offset is capped at 0.28.
    [{ x: 350, y: 8 }, true, -0.28],
    [{ x: 692, y: 8 }, false, 0],
  ])("panel at %o (active %s) shifts the picture by %d", (position, active, offset) => {
    expect(panelOffset(position, stage, panel, active)).toBeCloseTo(offset, 12);
  });

  it.each([
    // Messages keep to the larger side beside the panel; with no side wide enough, to the whole stage.
    [{ x: 692, y: 8 }, stage, { left: 0, right: 308 }],
    [{ x: 8, y: 8 }, stage, { left: 308, right: 0 }],
    [{ x: 8, y: 8 }, { width: 500, height: 600 }, { left: 0, right: 0 }],
  ])("panel at %o on %o leaves messages the insets %o", (position, on, clear) => {
    expect(stageClear(position, on, panel)).toEqual(clear);
  });
});

describe("studio keys", () => {
  const press = (key: string, code: string, change: Partial<StudioKeyEvent> = {}): StudioKeyEvent => ({
    key, code, repeat: false, ctrlKey: false, metaKey: false, altKey: false, defaultPrevented: false, target: null, ...change,
  });
  const context = { blocked: false, inEditor: false, firstPersonPossible: true };
  const field = (tagName: string, role: string | null = null, isContentEditable = false) => ({ tagName, isContentEditable, getAttribute: () => role }) as unknown as EventTarget;

  it.each<[string, StudioKeyEvent, typeof context, string | null]>([
    ["F inspects", press("f", "KeyF"), context, "inspect"],
    ["Russian layout F", press("а", "KeyF"), context, "inspect"],
    ["the character f from another key position", press("f", "KeyJ"), context, "inspect"],
    ["F without first person", press("f", "KeyF"), { ...context, firstPersonPossible: false }, null],
    ["F in the weapon editor", press("f", "KeyF"), { ...context, inEditor: true }, null],
    ["R resets the camera", press("r", "KeyR"), context, "reset-camera"],
    ["Russian layout R", press("к", "KeyR"), context, "reset-camera"],
    ["Shift+R", press("R", "KeyR"), context, "reset-camera"],
    ["Escape", press("Escape", "Escape"), context, "escape"],
    ["Ctrl+R", press("r", "KeyR", { ctrlKey: true }), context, null],
    ["Alt+F", press("f", "KeyF", { altKey: true }), context, null],
    ["held key", press("r", "KeyR", { repeat: true }), context, null],
    ["already handled", press("r", "KeyR", { defaultPrevented: true }), context, null],
    ["a dialog is open", press("r", "KeyR"), { ...context, blocked: true }, null],
    ["typed in an input", press("r", "KeyR", { target: field("INPUT") }), context, null],
    ["typed in a text area", press("f", "KeyF", { target: field("TEXTAREA") }), context, null],
    ["typed in an editable element", press("r", "KeyR", { target: field("DIV", null, true) }), context, null],
    ["typed on a combo box", press("Escape", "Escape", { target: field("BUTTON", "combobox") }), context, null],
    ["pressed on a button", press("r", "KeyR", { target: field("BUTTON") }), context, "reset-camera"],
  ])("%s", (_name, event, keyContext, action) => {
    expect(studioKeyAction(event, keyContext)).toBe(action);
  });
});

describe("mode changes", () => {
  const run = (actions: StudioAction[], start = initialStudioState("finish", false)) => actions.reduce(studioReducer, start);

  it("starts glove items in first person with the inspect played once", () => {
    expect(initialStudioState(null, true)).toMatchObject({ firstPerson: true, inspect: 1, section: null });
  });

  it("sends an unarmed agent asking for first person to the loadout and the weapon picker", () => {
    const asked = run([{ type: "inspect" }, { type: "toggle-view", agentNeedsWeapon: true }]);
    expect(asked).toMatchObject({ pendingFirstPerson: true, section: "loadout", picker: "agent-weapon", inspect: 0 });
    expect(firstPersonRefused(asked, false)).toBe(true);
    expect(run([{ type: "choose-agent-weapon", canFirstPerson: false }], { ...asked, firstPerson: false })).toMatchObject({ firstPerson: false, pendingFirstPerson: false, picker: null });
    expect(run([{ type: "choose-agent-weapon", canFirstPerson: true }], { ...asked, firstPerson: false })).toMatchObject({ firstPerson: true });
    // Closing the picker forgets the request.
    expect(run([{ type: "close-picker" }], asked)).toMatchObject({ pendingFirstPerson: false, picker: null });
  });

  it.each([
    ["agent", true, true, false],
    ["pet", true, true, false],
    ["gloves", false, true, true],
    ["gloves", false, false, false],
    ["weapon", false, true, false],
    ["weapon", true, true, true],
  ] as const)("a frost brush on the %s (first person before: %s, possible: %s) ends with first person %s", (surface, from, canFirstPerson, after) => {
    expect(run([{ type: "frost-brush", surface, canFirstPerson }], { ...initialStudioState("frost", false), firstPerson: from }).firstPerson).toBe(after);
  });

  it("chooses gloves into first person for items and into the loadout for agents", () => {
    expect(run([{ type: "open-picker", picker: "gloves" }, { type: "choose-gloves", agent: false }])).toMatchObject({ picker: null, firstPerson: true, section: "gloves" });
    expect(run([{ type: "choose-gloves", agent: true }])).toMatchObject({ firstPerson: false, section: "loadout" });
  });

  it("resets the item's own choices when the item changes", () => {
    const busy = run([{ type: "toggle-gloves-only" }, { type: "sticker-wear", wear: 0.4 }, { type: "inspect" }]);
    expect(run([{ type: "item-changed", glove: false }], busy)).toMatchObject({ glovesOnly: false, stickerWear: 0, inspect: 0, firstPerson: true });
    expect(run([{ type: "item-changed", glove: true }], busy)).toMatchObject({ inspect: 2, firstPerson: true });
    expect(run([{ type: "open-section", section: "animations" }], busy)).toMatchObject({ firstPerson: false, section: "animations" });
    expect(run([{ type: "sticker-wear", wear: 7 }]).stickerWear).toBe(1);
  });
});
