// The tabs of the floating panel for the sections an item offers.
import type { StudioItemKind } from "../../model/catalog/itemKind";
import type { StudioSection } from "./sections";

export interface PanelTab {
  section: StudioSection;
  ru: string;
  en: string;
  /** Sections that also mark this tab as the current one. */
  covers: readonly StudioSection[];
}

/** A weapon with an accessory record (not an agent) shows two tabs; the accessory panel holds the wear editor. */
export function panelTabs(offered: readonly StudioSection[], kind: StudioItemKind, twoTabs = false): PanelTab[] {
  const agent = kind.kind === "agent";
  const tabs: PanelTab[] = [];
  const add = (section: StudioSection, ru: string, en: string, covers: StudioSection[] = []) => {
    if (offered.includes(section)) tabs.push({ section, ru, en, covers: [section, ...covers] });
  };
  if (twoTabs) {
    add("accessories", "Покрытие и аксессуары", "Finish and accessories", ["finish", "gloves"]);
    add("frost", "Иней", "Frost");
    return tabs;
  }
  add("finish", "Износ и паттерн", "Wear and pattern");
  if (agent) add("loadout", "Снаряжение", "Loadout", ["agent-weapon-finish", "gloves"]);
  else add("gloves", "Перчатки", "Gloves");
  add("accessories", "Accessories", "Accessories");
  add("sticker", "Sticker", "Sticker");
  add("animations", "Анимации", "Animations");
  add("frost", "Иней", "Frost");
  return tabs;
}

export function panelSubtitle(kind: StudioItemKind): string {
  if (kind.kind === "agent") return "Loadout, accessories and animation";
  if (kind.kind === "pet") return "Bring your companion to life";
  return "Wear, stickers and charm settings";
}
