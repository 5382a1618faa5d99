import { useEffect, useState, type MouseEvent } from "react";
import { BrandMark } from "./BrandMark";
import { DESKTOP_PLATFORM } from "./desktopPlatform";
import { Icon } from "./icons";
import { useText } from "./language";
import { isDesktopEdition } from "./shell";
import {
  closeWindow,
  internalToggleMaximize,
  isMaximized,
  minimizeWindow,
  onWindowResized,
  startDragging,
  toggleMaximizeWindow,
} from "./windowCommands";

/** Attribute the shell looks for to treat an element as the window's drag handle. */
export const DRAG_REGION_ATTRIBUTE = "data-velmora-drag-region";

export function TitleBar({ onError }: { onError: (text: string) => void }) {
  const text = useText();
  const desktop = isDesktopEdition();
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    if (!desktop) return;
    let active = true;
    let unlisten: (() => void) | null = null;
    const refresh = () => {
      isMaximized().then(
        (value) => active && setMaximized(value),
        () => {},
      );
    };
    refresh();
    onWindowResized(refresh).then(
      (remove) => (active ? (unlisten = remove) : remove()),
      () => {},
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [desktop]);

  const request = (action: () => Promise<unknown>) => () => {
    action().catch(() => onError(text("Не удалось изменить состояние окна.", "Could not change the window state.")));
  };

  // Dragging starts only from the bar itself, never from its buttons or links.
  const onMouseDown = (event: MouseEvent<HTMLElement>) => {
    if (!desktop || event.button !== 0) return;
    if ((event.target as HTMLElement).closest("button, a, input")) return;
    if (event.detail === 2) request(internalToggleMaximize)();
    else request(startDragging)();
  };

  return (
    <header className="title-bar" {...{ [DRAG_REGION_ATTRIBUTE]: "" }} onMouseDown={onMouseDown}>
      <div className="wordmark" aria-label="Velmora" role="img">
        <BrandMark />
        <span aria-hidden="true">Velmora</span>
      </div>
      {desktop ? (
        <div className="window-actions">
          <button
            type="button"
            aria-label={text("Свернуть окно", "Minimize window")}
            title={text("Свернуть", "Minimize")}
            onClick={request(minimizeWindow)}
          >
            <Icon name="line" size={16} />
          </button>
          <button
            type="button"
            aria-label={maximized ? text("Восстановить окно", "Restore window") : text("Развернуть окно", "Maximize window")}
            title={maximized ? text("Восстановить", "Restore") : text("Развернуть", "Maximize")}
            onClick={request(toggleMaximizeWindow)}
          >
            <Icon name={maximized ? "squares" : "square"} size={15} />
          </button>
          <button
            type="button"
            className="window-close"
            aria-label={text("Закрыть окно", "Close window")}
            title={text("Закрыть", "Close")}
            onClick={request(closeWindow)}
          >
            <Icon name="cross" size={16} />
          </button>
        </div>
      ) : (
        <nav className="browser-header-actions">
          <a href="/" className="browser-about">{text("О проекте", "About")}</a>
          <a href="/#download" className="browser-download">
            <Icon name="download" size={16} />
            {text(`Скачать для ${DESKTOP_PLATFORM}`, `Get the ${DESKTOP_PLATFORM} app`)}
          </a>
        </nav>
      )}
    </header>
  );
}
