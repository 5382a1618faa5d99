// A number field of the scene editor: a typed value in range applies at once, leaving the field
// applies the clamped value (or restores the last one), Escape restores the value it had on focus.
import { useEffect, useRef, useState } from "react";

export interface SceneNumberFieldProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  onChange: (value: number) => void;
  onGestureStart?: () => void;
  onGestureEnd?: () => void;
  disabled?: boolean;
}

const shown = (value: number) => String(Math.round(value * 1000) / 1000);

export function SceneNumberField({ label, value, min, max, step, onChange, onGestureStart, onGestureEnd, disabled }: SceneNumberFieldProps) {
  const [draft, setDraft] = useState(shown(value));
  const focused = useRef(false);
  const atFocus = useRef(value);
  useEffect(() => {
    if (!focused.current) setDraft(shown(value));
  }, [value]);
  const settle = () => {
    const typed = Number(draft);
    if (draft.trim() === "" || !Number.isFinite(typed)) {
      setDraft(shown(value));
      return;
    }
    const clamped = Math.min(max, Math.max(min, typed));
    if (clamped !== value) onChange(clamped);
    setDraft(shown(clamped));
  };
  return (
    <label className="scene-field">
      <span>{label}</span>
      <input
        type="number"
        inputMode="decimal"
        min={min}
        max={max}
        step={step}
        value={draft}
        disabled={disabled}
        aria-label={label}
        onFocus={() => {
          focused.current = true;
          atFocus.current = value;
          onGestureStart?.();
        }}
        onBlur={() => {
          focused.current = false;
          settle();
          onGestureEnd?.();
        }}
        onChange={(event) => {
          setDraft(event.target.value);
          const typed = Number(event.target.value);
          if (event.target.value.trim() !== "" && Number.isFinite(typed) && typed >= min && typed <= max) onChange(typed);
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter") (event.target as HTMLInputElement).blur();
          if (event.key === "Escape") {
            event.preventDefault();
            onChange(atFocus.current);
            setDraft(shown(atFocus.current));
          }
        }}
      />
    </label>
  );
}
