// The loadout weapon editor's request and its save bar texts.
import type { AccessoryRecord } from "../../model/accessories/record";
import type { Finish } from "../../model/catalog/wear";
import type { AccessoryKind } from "./accessoryFlows";

type PickText = (ru: string, en: string) => string;

/** What opened the editor: a slot selected, a slot to fill from the chooser, or a placement. */
export interface WeaponEditRequest {
  action: "select" | "pick" | "place";
  accessory: AccessoryKind;
  slot: number;
}

/** What the editor hands the root when it saves. */
export interface WeaponEdit {
  weaponId: string;
  record: AccessoryRecord;
  finish: Finish;
}

/** The root's save: null when stored, else the text the editor shows. */
export type WeaponEditSaver = (edit: WeaponEdit) => string | null;

/** What the editor's studio tells the save bar. */
export interface WeaponEditorState {
  ready: boolean;
  placing: boolean;
  choosing: boolean;
}

export const SAVE_FAILED: [string, string] = ["Не удалось сохранить изменения. Попробуйте ещё раз.", "Could not save changes. Please try again."];

export function editorTitle(loadoutName: string | undefined, text: PickText): string {
  const title = text("Редактирование оружия", "Editing weapon");
  return loadoutName ? `${title} / ${loadoutName}` : title;
}

export function saveBarNote(state: WeaponEditorState, savedLoadout: boolean, text: PickText): string {
  if (state.placing) return text("Сначала завершите размещение.", "Finish placement before saving.");
  return savedLoadout
    ? text("Изменения обновят этот комплект в Избранном.", "Changes update this loadout in Favorites.")
    : text("Изменения применятся к текущему комплекту.", "Changes apply to your current loadout.");
}

export const canSaveEdit = (state: WeaponEditorState) => state.ready && !state.placing && !state.choosing;
