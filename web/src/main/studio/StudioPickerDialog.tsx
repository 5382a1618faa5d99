// The item, glove and weapon pickers over the stage; the root supplies the list itself.
import type { ReactNode } from "react";
import { Icon, useText } from "../../shared";
import type { CatalogItem } from "../../model/catalog/items";
import type { StudioPicker } from "./studioState";

const TITLES: Record<StudioPicker, [ru: string, en: string, catalogRu: string, catalogEn: string]> = {
  items: ["Выбрать предмет", "Choose an item", "Каталог предметов", "Item catalog"],
  gloves: ["Выбрать перчатки", "Choose gloves", "Каталог перчаток", "Glove catalog"],
  weapon: ["Выбрать оружие", "Choose a weapon", "Каталог оружия", "Weapon catalog"],
  "agent-weapon": ["Выбрать оружие", "Choose a weapon", "Каталог оружия", "Weapon catalog"],
};

/** The root's list body for a picker; `pick` receives the chosen item. */
export type PickerListRenderer = (picker: StudioPicker, pick: (item: CatalogItem) => void) => ReactNode;

export interface StudioPickerDialogProps {
  picker: StudioPicker;
  renderList: PickerListRenderer;
  pick: (item: CatalogItem | null) => void;
  close: () => void;
  /** First person: the weapon pickers can hide the weapon to show the gloves alone. */
  glovesOnly: { on: boolean; toggle: () => void } | null;
}

export function StudioPickerDialog({ picker, renderList, pick, close, glovesOnly }: StudioPickerDialogProps) {
  const text = useText();
  const [ru, en, catalogRu, catalogEn] = TITLES[picker];
  const weaponPicker = picker === "weapon" || picker === "agent-weapon";
  return (
    <div className="studio-picker" role="dialog" aria-label={text(ru, en)} data-picker={picker}>
      <header className="studio-picker-header">
        <div>
          <h2>{text(ru, en)}</h2>
          <p>{text(catalogRu, catalogEn)}</p>
        </div>
        <div className="studio-picker-actions">
          {picker === "gloves" ? (
            <button type="button" onClick={() => pick(null)}>
              {text("Стандартные перчатки", "Default gloves")}
            </button>
          ) : null}
          {picker === "agent-weapon" ? (
            <button type="button" onClick={() => pick(null)}>
              {text("Без оружия", "No weapon")}
            </button>
          ) : null}
          {weaponPicker && glovesOnly ? (
            <button type="button" aria-pressed={glovesOnly.on} onClick={glovesOnly.toggle}>
              {glovesOnly.on ? "Show weapon" : "Inspect gloves only"}
            </button>
          ) : null}
          <button type="button" className="studio-picker-close" aria-label={text("Закрыть каталог", "Close catalog")} title={text("Закрыть каталог", "Close catalog")} onClick={close}>
            <Icon name="cross" size={16} />
          </button>
        </div>
      </header>
      <div className="studio-picker-list">{renderList(picker, (item) => pick(item))}</div>
    </div>
  );
}
