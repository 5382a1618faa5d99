import { describe, expect, it } from "vitest";
import { canSaveEdit, editorTitle, saveBarNote } from "../../../src/main/studio/weaponEdit";

const english = (_ru: string, en: string) => en;

describe("loadout weapon editor", () => {
  it.each([
    { state: { ready: true, placing: false, choosing: false }, saved: false, note: "Changes apply to your current loadout.", save: true },
    { state: { ready: true, placing: false, choosing: false }, saved: true, note: "Changes update this loadout in Favorites.", save: true },
    { state: { ready: true, placing: true, choosing: false }, saved: true, note: "Finish placement before saving.", save: false },
    { state: { ready: true, placing: false, choosing: true }, saved: false, note: "Changes apply to your current loadout.", save: false },
    { state: { ready: false, placing: false, choosing: false }, saved: false, note: "Changes apply to your current loadout.", save: false },
  ])("says $note and saves: $save", ({ state, saved, note, save }) => {
    expect(saveBarNote(state, saved, english)).toBe(note);
    expect(canSaveEdit(state)).toBe(save);
  });

  it("names the loadout after the heading", () => {
    expect(editorTitle("Night shift", english)).toBe("Editing weapon / Night shift");
    expect(editorTitle(undefined, english)).toBe("Editing weapon");
  });
});
