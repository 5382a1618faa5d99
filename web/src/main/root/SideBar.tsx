import { Icon, useLanguage, useText, type IconName } from "../../shared";
import { LanguageSwitch } from "./LanguageSwitch";
import { visibleSections, type SectionId } from "./sections";

const SECTION_ICONS: Record<SectionId, IconName> = {
  inspect: "view3d", catalog: "catalog", favorites: "star", scene: "film", settings: "settings", panel: "signal",
};

export interface SideBarProps {
  current: SectionId;
  go: (section: SectionId) => void;
  ownerEnabled: boolean;
  serverInUse: boolean;
  inert: boolean;
}

export function SideBar({ current, go, ownerEnabled, serverInUse, inert }: SideBarProps) {
  const text = useText();
  const language = useLanguage();
  return (
    <nav className="side-bar" inert={inert} aria-hidden={inert || undefined}>
      <div className="side-bar-sections" role="group" aria-label={text("Разделы", "Sections")}>
        {visibleSections(ownerEnabled).map((section) => (
          <button
            key={section.id}
            type="button"
            className="section-button"
            data-section={section.id}
            aria-current={section.id === current ? "page" : undefined}
            onClick={() => go(section.id)}
          >
            {section.id === current ? (
              <span className="section-marker" aria-hidden="true" />
            ) : null}
            <Icon name={SECTION_ICONS[section.id]} size={18} />
            <span className="section-label">{language === "ru" ? section.ru : section.en}</span>
          </button>
        ))}
      </div>
      <LanguageSwitch />
      <p className="side-bar-footer">{serverInUse ? text("CS2 · Сервер", "CS2 · Server") : text("CS2 · Локально", "CS2 · Local")}</p>
    </nav>
  );
}
