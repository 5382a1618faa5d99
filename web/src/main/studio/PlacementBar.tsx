// The banner and tools shown while an accessory is being placed on the model.
import { useText } from "../../shared";
import { placementHint, type PlacementState } from "./accessoryFlows";

export interface PlacementBarProps {
  placement: PlacementState;
  name: string | undefined;
  setInteraction: (interaction: "move" | "rotate") => void;
  randomPoint: () => void;
  reset: () => void;
  cancel: () => void;
  done: () => void;
}

export function PlacementBar({ placement, name, setInteraction, randomPoint, reset, cancel, done }: PlacementBarProps) {
  const text = useText();
  const sticker = placement.target.kind === "sticker";
  return (
    <>
      <div className="accessory-placement-banner" role="status">
        <strong>Position on the selected surface</strong>
        <span>{placementHint(placement)}</span>
      </div>
      <div className="accessory-placement-panel" role="group" aria-label="Place accessory">
        <p className="accessory-placement-kind">{sticker ? `Sticker · Slot ${placement.target.slot + 1}` : "Charm"}</p>
        <h3>{name ?? "Place accessory"}</h3>
        {sticker ? (
          <div className="accessory-placement-tools">
            <button type="button" aria-pressed={placement.interaction === "move"} onClick={() => setInteraction("move")}>Move (M)</button>
            <button type="button" aria-pressed={placement.interaction === "rotate"} onClick={() => setInteraction("rotate")}>Rotate (R)</button>
            <output>{`${Math.round(placement.rotation)}°`}</output>
          </div>
        ) : null}
        <p className="accessory-placement-hint">
          {text("Правая кнопка: повернуть модель · Левая: нанести", "Right-drag: turn model · Left-click: place")}
          {sticker ? <> · {text("Колесо: повернуть наклейку · Shift: точнее", "Scroll: rotate sticker · Shift: finer steps")}</> : null}
        </p>
        <div className="accessory-actions">
          {sticker ? null : <button type="button" onClick={randomPoint}>Random point</button>}
          <button type="button" onClick={reset}>{sticker ? "Reset" : "Default"}</button>
          <button type="button" onClick={cancel}>Cancel</button>
          <button type="button" className="accessory-done" onClick={done}>Done</button>
        </div>
      </div>
    </>
  );
}
