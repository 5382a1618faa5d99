// The settings page: model source, export tools, interface scale and theme, updates, profile and
// the About card, with a reset of every preference below.
import type { ReactNode } from "react";
import {
  BRAND_ICON, DEFAULT_PREFERENCES, DESKTOP_PLATFORM, INTERFACE_SCALES, isDesktopEdition, useText, type InterfaceScale, type Preferences, type PreferencesUpdate,
} from "../../shared";
import { ChoiceList } from "../catalog/ChoiceList";
import { ModelSourceSettings, type ModelSourceSettingsProps } from "./ModelSourceSettings";
import { ThemePicker } from "./ThemePicker";

export interface SettingsPageProps {
  source: ModelSourceSettingsProps;
  preferences: Preferences;
  setPreferences: (update: PreferencesUpdate) => void;
  showToast: (text: string) => void;
  /** The desktop program's export tool settings, when built. */
  exportTools?: ReactNode;
  /** The update settings, only when the updater is enabled. */
  updates?: ReactNode;
  /** The profile card, when built. */
  profile?: ReactNode;
  /** Opens the welcome screen; absent while it is not available. */
  explore?: () => void;
}

function Card({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="settings-card" aria-label={title}>
      <h2>{title}</h2>
      {children}
    </section>
  );
}

export function SettingsPage({ source, preferences, setPreferences, showToast, exportTools, updates, profile, explore }: SettingsPageProps) {
  const text = useText();
  const scales = INTERFACE_SCALES.map((scale) => ({ value: String(scale), label: `${scale}%` }));
  return (
    <div className="settings-page">
      <h1>{text("Настройки", "Settings")}</h1>
      <div className="settings-columns">
        <div className="settings-column">
          <Card title={text("Источник 3D", "3D source")}>
            <ModelSourceSettings {...source} />
          </Card>
          <Card title={text("Экспорт 3D", "3D export")}>
            {isDesktopEdition() ? (
              exportTools ?? null
            ) : (
              <>
                <p>
                  {text(
                    `Собирайте и сохраняйте комплекты здесь. Для экспорта моделей с материалами и анимациями откройте комплект в бесплатном приложении для ${DESKTOP_PLATFORM}.`,
                    `Build and save loadouts here. Export models, materials and animations with the free ${DESKTOP_PLATFORM} app.`,
                  )}
                </p>
                <a href="/#download">{text("Скачать Velmora", `Get Velmora for ${DESKTOP_PLATFORM}`)}</a>
              </>
            )}
          </Card>
        </div>
        <div className="settings-column">
          <Card title={text("Интерфейс", "Interface")}>
            <div className="settings-row">
              <span>{text("Масштаб", "Scale")}</span>
              <ChoiceList
                label={text("Масштаб интерфейса", "Interface scale")}
                value={String(preferences.interfaceScale)}
                options={scales}
                onChange={(value) => setPreferences((current) => ({ ...current, interfaceScale: Number(value) as InterfaceScale }))}
              />
            </div>
            <ThemePicker value={preferences.theme} onChange={(theme) => setPreferences((current) => ({ ...current, theme }))} />
          </Card>
          {updates ?? null}
          {profile ?? null}
          <Card title={text("О Velmora", "About Velmora")}>
            <div className="settings-about">
              <img src={BRAND_ICON} width={45} height={45} alt="" draggable={false} />
              <p>
                {text(
                  "Осмотр скинов CS2 и ваша студия персонажей. Соберите комплект, сохраните его и экспортируйте сцену.",
                  "Your CS2 skin inspector and personal character studio. Build a loadout, save it and export your scene.",
                )}
              </p>
              {explore ? (
                <button type="button" onClick={explore}>
                  {text("Знакомство с Velmora", "Explore Velmora")}
                </button>
              ) : null}
            </div>
          </Card>
        </div>
      </div>
      <button
        type="button"
        className="settings-reset"
        onClick={() => {
          setPreferences({ ...DEFAULT_PREFERENCES });
          showToast(text("Настройки сброшены.", "Settings reset."));
        }}
      >
        {text("Сбросить настройки", "Reset settings")}
      </button>
    </div>
  );
}
