// The dock's screenshot options: transparent background and a save button. Escape closes them and
// gives focus back to their button; a press anywhere else closes them too.
import { useEffect, useId, useRef, useState } from "react";
import { Icon, useText } from "../../shared";
import type { ScreenshotControls } from "./StudioDock";

export function ScreenshotOptions({ controls }: { controls: ScreenshotControls }) {
  const text = useText();
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const panelId = useId();

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      event.preventDefault();
      setOpen(false);
      button.current?.focus();
    };
    const onPointer = (event: PointerEvent) => {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    };
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("pointerdown", onPointer, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("pointerdown", onPointer, true);
    };
  }, [open]);

  return (
    <div className="screenshot-options" ref={box}>
      <button
        ref={button}
        type="button"
        className="studio-dock-button screenshot-options-toggle"
        aria-expanded={open}
        aria-controls={panelId}
        aria-label={text("Настройки снимка", "Screenshot options")}
        title={text("Настройки снимка", "Screenshot options")}
        onClick={() => setOpen((now) => !now)}
      >
        <Icon name="chevronDown" size={16} />
      </button>
      {open ? (
        <div className="screenshot-options-panel" id={panelId} role="group" aria-label="SCREENSHOT">
          <p className="screenshot-options-title">SCREENSHOT</p>
          <label className="screenshot-options-alpha">
            <input type="checkbox" checked={controls.alpha} onChange={(event) => controls.setAlpha(event.target.checked)} />
            <span>Transparent background</span>
            <small>Alpha channel · PNG</small>
          </label>
          <button type="button" disabled={controls.busy} onClick={controls.save}>
            Save PNG
          </button>
        </div>
      ) : null}
    </div>
  );
}
