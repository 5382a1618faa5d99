import { setLanguage, useLanguage } from "../../shared";

const CHOICES = [
  { language: "ru", label: "RU", name: "Русский" },
  { language: "en", label: "EN", name: "English" },
] as const;

/** The interface language, as two pressed-or-not buttons. */
export function LanguageSwitch() {
  const language = useLanguage();
  return (
    <div className="side-bar-language" role="group" aria-label={language === "ru" ? "Язык интерфейса" : "Interface language"}>
      {CHOICES.map((choice) => (
        <button
          key={choice.language}
          type="button"
          aria-label={choice.name}
          aria-pressed={language === choice.language}
          onClick={() => setLanguage(choice.language)}
        >
          {choice.label}
        </button>
      ))}
    </div>
  );
}
