// The appearance theme as one radio group, each choice with a small drawing of the window.
import { Icon, useText, type Theme } from "../../shared";

export const THEME_CHOICES: readonly { value: Theme; ru: string; en: string }[] = [
  { value: "dark", ru: "Тёмный", en: "Dark" },
  { value: "white", ru: "Белый", en: "White" },
  { value: "night", ru: "Ночной", en: "Night" },
  { value: "pink", ru: "Розовый", en: "Pink" },
  { value: "purple", ru: "Фиолетовый", en: "Purple" },
];

export function ThemePicker({ value, onChange }: { value: Theme; onChange: (theme: Theme) => void }) {
  const text = useText();
  return (
    <fieldset className="theme-picker">
      <legend>{text("Тема оформления", "Appearance theme")}</legend>
      {THEME_CHOICES.map((theme) => (
        <label key={theme.value} className="theme-choice" data-theme-preview={theme.value}>
          <input type="radio" name="velmora-theme" value={theme.value} checked={value === theme.value} onChange={() => onChange(theme.value)} />
          <span className="theme-preview" aria-hidden="true">
            <span className="theme-preview-title" />
            <span className="theme-preview-side" />
            <span className="theme-preview-main" />
          </span>
          <span className="theme-choice-name">{text(theme.ru, theme.en)}</span>
          {value === theme.value ? <Icon name="check" size={14} /> : null}
        </label>
      ))}
    </fieldset>
  );
}
