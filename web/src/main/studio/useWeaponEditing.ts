// The loadout weapon editor from both sides: an agent's studio opens it for the weapon in hand
// (edited there, not on the small weapon in the agent's hand), and the editor's own studio performs
// the action that opened it and reports whether it can save.
import { useEffect, useRef, useState } from "react";
import type { AccessoryPlacement } from "./useAccessoryPlacement";
import type { EditorMode } from "./WeaponEditor";
import type { WeaponEditRequest } from "./weaponEdit";

export function useWeaponEditing(
  editor: EditorMode | undefined,
  onWeaponEdit: ((open: boolean) => void) | undefined,
  accessories: AccessoryPlacement,
  modelReady: boolean,
) {
  const [weaponEdit, setWeaponEdit] = useState<WeaponEditRequest | null>(null);
  const editing = weaponEdit !== null;
  useEffect(() => {
    if (!editing) return;
    onWeaponEdit?.(true);
    return () => onWeaponEdit?.(false);
  }, [editing, onWeaponEdit]);

  // The weapon editor performs the action that opened it, once.
  const performed = useRef(false);
  const { record } = accessories;
  useEffect(() => {
    if (!editor || performed.current || !record) return;
    performed.current = true;
    const { action, accessory, slot } = editor.request;
    accessories.selectSlot(accessory, slot);
    accessories.setAccessoryTab(accessory);
    const id = accessory === "sticker" ? record.stickers[slot]?.id : record.charms[slot]?.id;
    if (action === "pick") accessories.setChooser({ kind: accessory, slot });
    else if (action === "place" && id) accessories.beginPlacement(accessory, slot, id);
  });
  const onEditorState = editor?.onState;
  const { placing } = accessories;
  const choosing = accessories.chooser !== null;
  useEffect(() => onEditorState?.({ ready: modelReady, placing, choosing }), [onEditorState, modelReady, placing, choosing]);

  return { weaponEdit, setWeaponEdit, editing };
}
