export type SectionId = "inspect" | "catalog" | "favorites" | "scene" | "settings" | "panel";
export type PageId = SectionId | "preview";

export const SECTIONS: readonly { id: SectionId; ru: string; en: string }[] = [
  { id: "inspect", ru: "Осмотр", en: "Inspect" },
  { id: "catalog", ru: "Каталог", en: "Catalogue" },
  { id: "favorites", ru: "Избранное", en: "Favorites" },
  { id: "scene", ru: "Сцена", en: "Scene" },
  { id: "settings", ru: "Настройки", en: "Settings" },
  { id: "panel", ru: "Панель", en: "Dashboard" },
];

/** The sections the side bar offers: "Dashboard" only where owner statistics are available. */
export function visibleSections(ownerEnabled: boolean) {
  return SECTIONS.filter((section) => section.id !== "panel" || ownerEnabled);
}
