// A number box with a slider beside it, used for the wear and the pattern seed.
import { useState, type CSSProperties, type KeyboardEvent, type ReactNode } from "react";
import { useLanguage } from "../../shared";

export interface NumberFieldProps {
  label: string;
  value: number;
  max: number;
  step: number;
  onChange: (value: number) => void;
  /** Wear sliders take any value and move by 0.01 / 0.1 on the keyboard. */
  wear?: boolean;
  rail?: ReactNode;
  railStyle?: CSSProperties;
}

/** Reads typed text: the first "," counts as ".", whole numbers for step 1, clamped to 0..max. */
export function readTypedNumber(typed: string, step: number, max: number): number | null {
  if (typed.trim() === "") return null;
  const parsed = Number(typed.trim().replace(",", "."));
  if (!Number.isFinite(parsed)) return null;
  const rounded = step === 1 ? Math.round(parsed) : parsed;
  return Math.min(max, Math.max(0, rounded));
}

export function wearSliderKey(key: string, value: number, max: number): number | null {
  const steps: Record<string, number> = { ArrowRight: 0.01, ArrowUp: 0.01, ArrowLeft: -0.01, ArrowDown: -0.01, PageUp: 0.1, PageDown: -0.1 };
  if (!(key in steps)) return null;
  return Math.min(max, Math.max(0, value + steps[key]));
}

export function NumberField({ label, value, max, step, onChange, wear = false, rail, railStyle }: NumberFieldProps) {
  const language = useLanguage();
  const [typed, setTyped] = useState<string | null>(null);
  const shown = typed ?? (step === 1 ? String(Math.round(value)) : value.toFixed(9));
  const commit = () => {
    if (typed === null) return;
    const read = readTypedNumber(typed, step, max);
    setTyped(null);
    if (read !== null) onChange(read);
  };
  const onBoxKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") event.currentTarget.blur();
    if (event.key === "Escape") setTyped(null);
  };
  const onSliderKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (!wear) return;
    const next = wearSliderKey(event.key, value, max);
    if (next === null) return;
    event.preventDefault();
    onChange(next);
  };
  return (
    <div className="number-field">
      <label>
        <span>{label}</span>
        <input type="text" inputMode="decimal" value={shown} onChange={(event) => setTyped(event.target.value)} onBlur={commit} onKeyDown={onBoxKey} />
      </label>
      <div className="number-field-slider" style={railStyle}>
        {rail}
        <input
          type="range"
          min={0}
          max={max}
          step={wear ? "any" : step}
          value={value}
          aria-label={language === "ru" ? `${label} — ползунок` : `${label} slider`}
          onChange={(event) => onChange(Number(event.target.value))}
          onKeyDown={onSliderKey}
        />
      </div>
    </div>
  );
}
