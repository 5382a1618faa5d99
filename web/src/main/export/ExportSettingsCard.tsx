// The settings page's "3D export" card: the export tools in the desktop program, a pointer to it
// in the browser edition.
import { isDesktopEdition, useText } from "../../shared";
import { ExportToolsPanel } from "./ExportToolsPanel";

export function ExportSettingsCard() {
  const text = useText();
  return (
    <section className="settings-card export-settings-card" aria-label={text("Экспорт 3D", "3D export")}>
      <h2>{text("Экспорт 3D", "3D export")}</h2>
      {isDesktopEdition() ? (
        <ExportToolsPanel />
      ) : (
        <>
          <p>
            {text(
              "Собирайте и сохраняйте комплекты здесь. Для экспорта моделей с материалами и анимациями откройте комплект в бесплатном приложении для Windows.",
              "Build and save loadouts here. Export models, materials and animations with the free Windows app.",
            )}
          </p>
          <a href="/#download">{text("Скачать Velmora", "Get Velmora for Windows")}</a>
        </>
      )}
    </section>
  );
}
