import { useEffect, useState } from "react";
import { BrandMark, Icon, invoke, isDesktopEdition, listen, usePreferences, usePrefersReducedMotion, useText } from "../shared";

interface StartupProgress {
  progress: number;
  message: string | null;
}

const INITIAL: StartupProgress = { progress: 0, message: null };

function isProgress(value: unknown): value is StartupProgress {
  return typeof value === "object" && value !== null && typeof (value as StartupProgress).progress === "number";
}

function closeStartup(): void {
  if (isDesktopEdition()) invoke("close_startup").catch(() => {});
}

export function StartupPage() {
  const text = useText();
  usePreferences(); // applies the stored theme to the page
  const [state, setState] = useState<StartupProgress>(INITIAL);
  const reduced = usePrefersReducedMotion();

  useEffect(() => {
    if (!isDesktopEdition()) return;
    let active = true;
    let eventArrived = false;
    let unlisten: (() => void) | null = null;
    // Progress only moves forward, whichever way a record arrives.
    const apply = (record: unknown) => {
      if (!active || !isProgress(record)) return;
      setState((shown) => (record.progress >= shown.progress ? { progress: record.progress, message: record.message ?? null } : shown));
    };
    listen<StartupProgress>("startup-progress", (payload) => {
      eventArrived = true;
      apply(payload);
    })
      .then((remove) => {
        if (!active) {
          remove();
          return;
        }
        unlisten = remove;
        invoke("startup_state").then(
          (record) => {
            if (!eventArrived) apply(record);
          },
          () => {},
        );
      })
      .catch(() => {});
    return () => {
      active = false;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") closeStartup();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const shown = Math.max(0, Math.min(100, Math.floor(state.progress)));
  const message = state.message ?? (state.progress >= 100 ? text("Всё готово", "Ready") : text("Запускаем Velmora…", "Starting Velmora…"));

  return (
    <main className="startup-frame" data-reduced={reduced ? "true" : undefined}>
      <button type="button" className="startup-close" aria-label={text("Закрыть Velmora", "Close Velmora")} onClick={closeStartup}>
        <Icon name="cross" size={17} />
      </button>
      <div className="startup-orbit" aria-hidden="true">
        <div className="startup-orbit-spin">
          <span className="startup-orbit-dot" />
        </div>
        <BrandMark />
      </div>
      <h1 className="startup-title">Velmora</h1>
      <p className="startup-subtitle">{text("Готовим ваше рабочее пространство", "Preparing your workspace")}</p>
      <div className="startup-loading">
        <div
          className="startup-track"
          role="progressbar"
          aria-label={text("Запуск Velmora", "Velmora startup")}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={shown}
        >
          <div className="startup-fill" style={{ width: `${shown}%` }} />
        </div>
        <div className="startup-status">
          <span role="status" aria-live="polite">
            {message}
          </span>
          <span className="startup-figure" aria-hidden="true">
            {shown}%
          </span>
        </div>
      </div>
      <footer className="startup-credit">{text("Просмотр косметики CS2", "CS2 cosmetics viewer")}</footer>
    </main>
  );
}
