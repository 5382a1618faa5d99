// The list of stickers, charms or pets for one slot; the root supplies the list itself.
import type { ReactNode } from "react";
import { Icon, useText } from "../../shared";
import type { CatalogItem } from "../../model/catalog/items";
import { chooserTitle, type AccessoryChooser as Chooser } from "./accessoryFlows";

export type ChooserListRenderer = (kind: Chooser["kind"], pick: (item: CatalogItem) => void) => ReactNode;

export function AccessoryChooser({ chooser, renderList, pick, close }: { chooser: Chooser; renderList: ChooserListRenderer; pick: (item: CatalogItem) => void; close: () => void }) {
  const text = useText();
  const title = chooserTitle(chooser);
  return (
    <div className="studio-picker accessory-chooser" role="dialog" aria-label={title} data-chooser={chooser.kind}>
      <header className="studio-picker-header">
        <div>
          <h2>{title}</h2>
        </div>
        <div className="studio-picker-actions">
          <button type="button" className="studio-picker-close" aria-label={text("Закрыть каталог", "Close catalog")} title={text("Закрыть каталог", "Close catalog")} onClick={close}>
            <Icon name="cross" size={16} />
          </button>
        </div>
      </header>
      <div className="studio-picker-list">{renderList(chooser.kind, pick)}</div>
    </div>
  );
}
