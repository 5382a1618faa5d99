// The browser edition's answer to "export": the selection goes to the studio service and comes
// back as a link that opens it in the desktop program.
import { useEffect, useState } from "react";
import { DESKTOP_PLATFORM, Icon, useText } from "../../shared";
import { PanelDialog } from "../export/PanelDialog";
import { selectionName, type ExportSelection } from "../../model/export/exportTypes";
import { sendSceneHandoff } from "./handoff";

const FORMATS = ["GLB", "glTF", "FBX", "DAE"];

type Handoff = { state: "working" } | { state: "failed"; message: string } | { state: "ready"; link: string };

export function ContinueInWindowsDialog({ selection, onClose }: { selection: ExportSelection; onClose: () => void }) {
  const text = useText();
  const [handoff, setHandoff] = useState<Handoff>({ state: "working" });
  const [opened, setOpened] = useState(false);
  // Bumped by "Create a new link"; the service lets the old link expire on its own.
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    const request = new AbortController();
    setHandoff({ state: "working" });
    setOpened(false);
    sendSceneHandoff(selection, request.signal).then(
      (link) => !request.signal.aborted && setHandoff({ state: "ready", link }),
      (error: unknown) => {
        if (request.signal.aborted) return;
        setHandoff({ state: "failed", message: error instanceof Error ? error.message : String(error) });
      },
    );
    return () => request.abort();
  }, [selection, attempt]);

  return (
    <PanelDialog title={text("Продолжить в приложении", "Continue in the desktop app")} onClose={onClose} className="handoff-dialog">
      <p className="handoff-name">
        <Icon name="download" size={20} /> {selectionName(selection)}
      </p>
      <p>
        {text(
          "В браузере вы собираете сцену. Бесплатное приложение Velmora экспортирует её вместе с материалами и анимацией.",
          "Build your scene in the browser. The free Velmora app exports it with materials and animation.",
        )}
      </p>
      <ul className="handoff-formats">
        {FORMATS.map((format) => (
          <li key={format}>{format}</li>
        ))}
      </ul>
      {handoff.state === "working" ? <p role="status">{text("Готовим передачу сцены…", "Preparing your scene…")}</p> : null}
      {handoff.state === "failed" ? <p role="alert">{handoff.message}</p> : null}
      {handoff.state === "ready" ? (
        <a className="primary-button handoff-open" href={handoff.link} onClick={() => setOpened(true)}>
          {text("Открыть комплект в Velmora", "Open scene in Velmora")}
        </a>
      ) : null}
      {opened ? (
        <p role="status">
          {text(
            "Подтвердите открытие Velmora в браузере. Если приложение не открылось, установите его и создайте новую ссылку.",
            "Allow your browser to open Velmora. If it did not open, install the app and create a new link.",
          )}
        </p>
      ) : null}
      {opened || handoff.state === "failed" ? (
        <button type="button" onClick={() => setAttempt((count) => count + 1)}>
          {text("Создать новую ссылку", "Create a new link")}
        </button>
      ) : null}
      <a href="/#download" target="_blank" rel="noopener noreferrer">
        {text(`Скачать для ${DESKTOP_PLATFORM}`, `Download for ${DESKTOP_PLATFORM}`)}
      </a>
      <p className="settings-note">
        {text(
          "Velmora 0.7.13 или новее. Ссылка действует 10 минут. Комплект остаётся в Избранном браузера.",
          "Requires Velmora 0.7.13 or newer. The link lasts 10 minutes. Your browser Favorites stay here.",
        )}
      </p>
    </PanelDialog>
  );
}
