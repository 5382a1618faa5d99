// A labelled range slider of the accessory and frost panels; its fill is a style variable.
import type { CSSProperties } from "react";

export interface AccessorySliderProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  unit: string;
  disabled?: boolean;
  onChange: (value: number) => void;
}

export function AccessorySlider({ label, value, min, max, step, unit, disabled, onChange }: AccessorySliderProps) {
  const progress = max > min ? ((value - min) / (max - min)) * 100 : 0;
  const shown = Math.round(value * 100) / 100;
  return (
    <label className="studio-slider accessory-slider">
      <span>{label}</span>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        style={{ "--modifier-progress": `${progress}%` } as CSSProperties}
        onChange={(event) => onChange(Number(event.target.value))}
      />
      <output>{`${shown}${unit}`}</output>
    </label>
  );
}
