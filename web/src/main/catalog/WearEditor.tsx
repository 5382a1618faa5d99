// The pattern and wear editor of the inspect workspace.
import type { CSSProperties } from "react";
import { Icon, useLanguage, useText } from "../../shared";
import { NumberField } from "./NumberField";
import { MAX_SEED, WEAR_GRADES, gradeButtonWear, isGradeOutsideKit, wearGrade, type Finish } from "../../model/catalog/wear";

export interface WearEditorProps {
  finish: Finish;
  onChange: (finish: Finish) => void;
  kitMin?: number;
  kitMax?: number;
  adjustable?: boolean;
}

const percent = (value: number) => `${Math.min(100, Math.max(0, value * 100))}%`;

export function wearRailGradient(): string {
  const stops = WEAR_GRADES.map((grade) => `${grade.colour} ${percent(grade.start)}`);
  return `linear-gradient(to right, ${stops.join(", ")}, #a34539 100%)`;
}

export function WearEditor({ finish, onChange, kitMin = 0, kitMax = 0.08, adjustable = true }: WearEditorProps) {
  const text = useText();
  const language = useLanguage();
  const clampKit = (wear: number) => Math.min(kitMax, Math.max(kitMin, wear));
  const grade = wearGrade(finish.float);
  const outside = finish.float < kitMin || finish.float > kitMax;
  const railStyle = { "--wear-rail": wearRailGradient() } as CSSProperties;
  return (
    <section className="wear-editor" aria-label={text("Паттерн и износ", "Pattern and wear")}>
      <header>
        <h3>{text("Паттерн и износ", "Pattern and wear")}</h3>
        {adjustable ? (
          <button
            type="button"
            title={text("Сбросить seed и float", "Reset seed and float")}
            aria-label={text("Сбросить seed и float", "Reset seed and float")}
            onClick={() => onChange({ seed: 0, float: clampKit(0.01) })}
          >
            <Icon name="reset" size={16} />
          </button>
        ) : null}
      </header>
      {!adjustable ? (
        <p className="wear-editor-note">{text("У базовой модели без покрытия нет паттерна и износа.", "The base model has no finish, pattern, or wear.")}</p>
      ) : (
        <>
          <NumberField
            label={text("Износ", "Wear")}
            value={finish.float}
            max={1}
            step={0.000001}
            wear
            railStyle={railStyle}
            rail={
              <span className="wear-rail" aria-hidden="true">
                <span className="wear-rail-kit" style={{ left: percent(kitMin) }} />
                <span className="wear-rail-kit" style={{ left: percent(kitMax) }} />
                <span className="wear-rail-value" style={{ left: percent(finish.float) }} />
              </span>
            }
            onChange={(wear) => onChange({ ...finish, float: wear })}
          />
          <p className="wear-editor-grade">
            <span>{language === "ru" ? grade.ru : grade.en}</span>
            <span>{`${text("Диапазон", "Kit range")} ${kitMin.toFixed(2)}–${kitMax.toFixed(2)}`}</span>
          </p>
          {outside ? <p role="status">{text("За пределами диапазона покрытия", "Outside the kit range")}</p> : null}
          <div className="wear-grades" role="group" aria-label={text("Состояния износа", "Wear grades")}>
            {WEAR_GRADES.map((entry) => (
              <button
                key={entry.short}
                type="button"
                aria-label={language === "ru" ? entry.ru : entry.en}
                aria-pressed={grade.short === entry.short}
                data-outside-kit={isGradeOutsideKit(entry, kitMin, kitMax)}
                style={{ "--grade": entry.colour } as CSSProperties}
                onClick={() => onChange({ ...finish, float: gradeButtonWear(entry, kitMin, kitMax) })}
              >
                <strong>{entry.short}</strong>
                <small>{`${entry.start.toFixed(2)}–${Math.min(1, entry.end).toFixed(2)}`}</small>
              </button>
            ))}
          </div>
          <NumberField label={text("Паттерн", "Pattern")} value={finish.seed} max={MAX_SEED} step={1} onChange={(seed) => onChange({ ...finish, seed })} />
        </>
      )}
    </section>
  );
}
