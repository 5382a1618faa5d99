// The frost panel: which surface or charm frosts, its look, its freeze mask and the brush.
import { useState } from "react";
import { useText } from "../../shared";
import type { AccessoryRecord } from "../../model/accessories/record";
import { frostOf, frostTargets, setFrostOf, type FrostSurface, type FrostTarget } from "../../model/frost/frostRecord";
import { MAX_FROST_STROKES, newFrostSettings, type FrostMaskMode, type FrostSettings } from "../../model/frost/frostSettings";
import type { FrostSurfaceOption } from "./frostScope";
import { AccessorySlider } from "./AccessorySlider";

export interface FrostBrush {
  target: FrostTarget;
  radius: number;
  erase: boolean;
  pickOrigin?: boolean;
}

export interface FrostPanelProps {
  surfaces: { surface: FrostSurfaceOption; record: AccessoryRecord }[];
  labels: Record<FrostSurface, [string, string]>;
  names: ReadonlyMap<string, string>;
  change: (surface: FrostSurfaceOption, record: AccessoryRecord) => void;
  brush?: FrostBrush | null;
  setBrush?: (brush: FrostBrush | null) => void;
}

const MODES: [FrostMaskMode, string, string][] = [
  ["noise", "Шумовая текстура", "Noise texture"],
  ["directional", "В выбранном направлении", "Directional growth"],
  ["radial", "От точки на модели", "From a point on the model"],
  ["paint", "Только кистью", "Brush only"],
  ["full", "Вся поверхность", "Entire surface"],
];

const SLIDERS: [keyof Pick<FrostSettings, "amount" | "edges" | "grain" | "relief" | "gloss">, string, string][] = [
  ["amount", "Плотность инея", "Frost density"],
  ["edges", "Иней на кромках", "Edge buildup"],
  ["grain", "Размер кристаллов", "Crystal size"],
  ["relief", "Рельеф", "Relief"],
  ["gloss", "Блеск льда", "Ice gloss"],
];

export function FrostPanel({ surfaces, labels, names, change, brush: outerBrush, setBrush: outerSetBrush }: FrostPanelProps) {
  const text = useText();
  const [choice, setChoice] = useState(0);
  const [ownBrush, setOwnBrush] = useState<FrostBrush | null>(null);
  const brush = outerBrush === undefined ? ownBrush : outerBrush;
  const setBrush = outerSetBrush ?? setOwnBrush;
  const options = surfaces.flatMap(({ surface, record }) =>
    frostTargets(surface.kind, `${text(...labels[surface.kind])} · ${surface.name}`, record, names).map((option) => ({ ...option, surface, record })),
  );
  const option = options[Math.min(choice, options.length - 1)];
  if (!option) return null;
  const stored = frostOf(option.record, option.target.slot);
  const settings = stored ?? newFrostSettings();
  const write = (next: FrostSettings | null) => change(option.surface, setFrostOf(option.record, option.target, next));
  const edit = (patch: Partial<FrostSettings>) => write({ ...settings, ...patch });
  // Mask edits start from the stored mask, or from full coverage when none is stored.
  const editMask = (patch: Partial<FrostSettings["mask"]>) => edit({ mask: { ...settings.mask, ...patch } });
  const mode = settings.mask.mode;
  const brushOn = brush !== null && !brush.pickOrigin;
  const startBrush = (erase: boolean) => setBrush({ target: option.target, radius: brush?.radius ?? 0.035, erase });

  return (
    <div className="studio-section-stack frost-panel">
      <label className="accessory-field">
        <span>{text("Объект", "Object")}</span>
        <select
          aria-label={text("Объект для инея", "Frost object")}
          value={Math.min(choice, options.length - 1)}
          onChange={(event) => {
            setChoice(Number(event.target.value));
            setBrush(null);
          }}
        >
          {options.map((entry, index) => (
            <option key={entry.label} value={index}>{entry.label}</option>
          ))}
        </select>
      </label>
      <label className="accessory-switch">
        <input
          type="checkbox"
          checked={settings.enabled}
          onChange={(event) => {
            if (!event.target.checked) setBrush(null);
            edit({ enabled: event.target.checked });
          }}
        />
        <span>{text("Иней", "Frost")}</span>
      </label>
      <fieldset className="frost-style">
        <legend>{text("Фактура инея", "Frost finish")}</legend>
        <button type="button" aria-pressed={settings.style === "thin"} onClick={() => edit({ style: "thin" })}>{text("Тонкий иней", "Thin frost")}</button>
        <button type="button" aria-pressed={settings.style === "crystal"} onClick={() => edit({ style: "crystal" })}>{text("Кристаллический иней", "Crystal frost")}</button>
      </fieldset>
      <section className="frost-mask">
        <h4>{text("Маска замерзания", "Freeze mask")}</h4>
        <label className="accessory-field">
          <span>{text("Распространение инея", "Frost spread")}</span>
          <select
            value={mode}
            onChange={(event) => {
              setBrush(null);
              editMask({ mode: event.target.value as FrostMaskMode });
            }}
          >
            {MODES.map(([value, ru, en]) => (
              <option key={value} value={value}>{text(ru, en)}</option>
            ))}
          </select>
        </label>
        {mode === "noise" || mode === "directional" || mode === "radial" ? (
          <AccessorySlider label={text("Степень замерзания", "Freeze progress")} value={Math.round(settings.mask.progress * 100)} min={0} max={100} step={1} unit="%" onChange={(value) => editMask({ progress: value / 100 })} />
        ) : null}
        {mode === "directional" ? (
          <div className="frost-direction">
            <span>{text("Направление замерзания", "Freeze direction")}</span>
            {(["auto", "x", "y", "z"] as const).map((axis) => (
              <button key={axis} type="button" aria-pressed={settings.mask.direction === axis} onClick={() => editMask({ direction: axis })}>
                {axis === "auto" ? text("Вдоль модели", "Along the model") : axis.toUpperCase()}
              </button>
            ))}
            <button type="button" aria-pressed={settings.mask.reverse} onClick={() => editMask({ reverse: !settings.mask.reverse })}>{text("Обратно", "Reverse")}</button>
          </div>
        ) : null}
        {mode === "radial" ? (
          <button type="button" aria-pressed={brush?.pickOrigin === true} onClick={() => setBrush(brush?.pickOrigin ? null : { target: option.target, radius: 0.035, erase: false, pickOrigin: true })}>
            {text("Выбрать точку на модели", "Choose a point on the model")}
          </button>
        ) : null}
        {mode === "noise" ? (
          <AccessorySlider label={text("Размер пятен", "Patch size")} value={Math.round(settings.mask.noiseSize * 100)} min={0} max={100} step={1} unit="%" onChange={(value) => editMask({ noiseSize: value / 100 })} />
        ) : null}
        {mode === "noise" || mode === "directional" || mode === "radial" ? (
          <AccessorySlider label={text("Мягкость границы", "Boundary softness")} value={Math.round(settings.mask.softness * 100)} min={0} max={100} step={1} unit="%" onChange={(value) => editMask({ softness: value / 100 })} />
        ) : null}
        <p className="frost-hint">
          {brush?.pickOrigin
            ? text("Щёлкните по месту начала замерзания. Esc — закончить выбор.", "Click where freezing should start. Esc finishes selection.")
            : mode === "paint"
              ? text("Наносите иней кистью только на нужные участки.", "Paint frost only where you want it.")
              : text("0% — без инея. 100% — вся поверхность. Плотность настраивается отдельно.", "0% leaves the surface clear. 100% covers it. Density is independent.")}
        </p>
      </section>
      {SLIDERS.map(([key, ru, en]) => (
        <AccessorySlider key={key} label={text(ru, en)} value={Math.round(settings[key] * 100)} min={0} max={100} step={1} unit="%" onChange={(value) => edit({ [key]: value / 100 })} />
      ))}
      <label className="accessory-field">
        <span>{text("Оттенок", "Tint")}</span>
        <input type="color" value={settings.tint.toLowerCase()} onChange={(event) => edit({ tint: event.target.value })} />
      </label>
      <label className="accessory-field">
        <span>Seed</span>
        <input type="number" min={0} max={9999} step={1} value={settings.seed} onChange={(event) => edit({ seed: Math.round(Math.min(9999, Math.max(0, Number(event.target.value) || 0))) })} />
      </label>
      <div className="frost-brush" role="group" aria-label={text("Режим кисти", "Brush mode")}>
        <button type="button" aria-pressed={brushOn && !brush?.erase} onClick={() => (brushOn && !brush?.erase ? setBrush(null) : startBrush(false))}>{text("Нанести", "Paint")}</button>
        <button type="button" aria-pressed={brushOn && brush?.erase === true} onClick={() => (brushOn && brush?.erase ? setBrush(null) : startBrush(true))}>{text("Стереть", "Erase")}</button>
        <button type="button" disabled={settings.strokes.length === 0} onClick={() => edit({ strokes: settings.strokes.slice(0, -1) })}>{text("Отменить мазок", "Undo stroke")}</button>
      </div>
      {brushOn && brush ? (
        <>
          <AccessorySlider label={text("Размер кисти", "Brush size")} value={brush.radius} min={0.006} max={0.16} step={0.002} unit="" onChange={(radius) => setBrush({ ...brush, radius })} />
          <p className="frost-hint">{text("Щёлкните по объекту. Средняя кнопка сдвигает камеру.", "Click the object. Middle-drag pans the camera.")}</p>
        </>
      ) : null}
      <p className="frost-strokes">{`${settings.strokes.length} / ${MAX_FROST_STROKES} ${text("мазков", "strokes")}`}</p>
      <button
        type="button"
        onClick={() => {
          setBrush(null);
          write(null);
        }}
      >
        {text("Сбросить иней", "Reset frost")}
      </button>
    </div>
  );
}

