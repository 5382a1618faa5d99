// The floating "MODIFIER STUDIO" panel: drag handle, tabs and the open section.
import { forwardRef, type KeyboardEvent, type PointerEvent } from "react";
import { Icon, useText } from "../../shared";
import type { StudioItemKind } from "../../model/catalog/itemKind";
import { PanelSection, type SectionContext } from "./PanelSections";
import { panelSubtitle, panelTabs } from "./panelTabs";
import type { StudioSection } from "./sections";

export interface StudioPanelProps {
  kind: StudioItemKind;
  section: StudioSection;
  offered: readonly StudioSection[];
  openSection: (section: StudioSection) => void;
  close: () => void;
  context: SectionContext;
  twoTabs?: boolean;
  transform: string | undefined;
  maxHeight: number | undefined;
  onHeaderPointerDown: (event: PointerEvent<HTMLElement>) => void;
  onHeaderKeyDown: (event: KeyboardEvent<HTMLElement>) => void;
}

export const StudioPanel = forwardRef<HTMLElement, StudioPanelProps>(function StudioPanel(props, ref) {
  const { kind, section, offered, openSection, close, context, transform, maxHeight, onHeaderPointerDown, onHeaderKeyDown } = props;
  const text = useText();
  const tabs = panelTabs(offered, kind, props.twoTabs);
  return (
    <aside ref={ref} className="studio-panel" data-section={section} style={{ transform, maxHeight, visibility: transform ? undefined : "hidden" }} aria-label="MODIFIER STUDIO">
      <header
        className="studio-panel-header"
        tabIndex={0}
        aria-label={text("Переместить студию осмотра", "Move inspection studio")}
        title={text("Перетащить панель", "Drag panel")}
        onPointerDown={onHeaderPointerDown}
        onKeyDown={onHeaderKeyDown}
      >
        <div>
          <h2>MODIFIER STUDIO</h2>
          <p>{panelSubtitle(kind)}</p>
        </div>
        <button type="button" className="studio-panel-close" aria-label={text("Закрыть студию", "Close studio")} title={text("Закрыть студию", "Close studio")} onClick={close}>
          <Icon name="cross" size={16} />
        </button>
      </header>
      {tabs.length > 0 ? (
        <div className="studio-panel-tabs" role="tablist">
          {tabs.map((tab) => (
            <button key={tab.section} type="button" role="tab" aria-selected={tab.covers.includes(section)} onClick={() => openSection(tab.section)}>
              {text(tab.ru, tab.en)}
            </button>
          ))}
        </div>
      ) : null}
      <div className="studio-panel-body" role={tabs.length > 0 ? "tabpanel" : undefined}>
        <PanelSection section={section} context={context} />
      </div>
    </aside>
  );
});
