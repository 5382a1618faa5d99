// Shows a scene or loadout as a code a friend can paste into "Import by code".
import { useEffect, useRef, useState } from "react";
import { useText } from "../../shared";
import { PanelDialog } from "../export/PanelDialog";
import { encodeShareCode, type SharedSelection } from "./shareCode";
import { ShareCodeError } from "./shareCodeFormat";

type Encoding = { state: "working" } | { state: "failed"; message: string } | { state: "ready"; code: string };

export function ShareCodeDialog({ selection, onClose }: { selection: SharedSelection; onClose: () => void }) {
  const text = useText();
  const [encoding, setEncoding] = useState<Encoding>({ state: "working" });
  const [copyNote, setCopyNote] = useState("");
  const field = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    // A code that arrives after the selection changed or the dialog closed is dropped.
    let current = true;
    setEncoding({ state: "working" });
    setCopyNote("");
    encodeShareCode(selection).then(
      (code) => current && setEncoding({ state: "ready", code }),
      (error: unknown) => {
        if (!current) return;
        const tooLarge = error instanceof ShareCodeError && error.reason === "size";
        setEncoding({
          state: "failed",
          message: tooLarge
            ? text("Этот комплект или сцена слишком велики для кода.", "This loadout or scene is too large for a share code.")
            : text("Не удалось создать код.", "Could not create the share code."),
        });
      },
    );
    return () => {
      current = false;
    };
    // The texts follow the language; only a new selection asks for a new code.
  }, [selection]);

  const copy = async (code: string) => {
    try {
      await navigator.clipboard.writeText(code);
      setCopyNote(text("Код скопирован.", "Code copied."));
    } catch {
      field.current?.focus();
      field.current?.select();
      setCopyNote(text("Код выделен. Нажмите Ctrl+C, чтобы скопировать.", "Code selected. Press Ctrl+C to copy."));
    }
  };

  const scene = selection.kind === "scene";
  const name = scene ? selection.scene.name : selection.loadout.name;
  return (
    <PanelDialog title={scene ? text("Поделиться сценой", "Share scene") : text("Поделиться комплектом", "Share loadout")} onClose={onClose} className="share-code-dialog">
      <p className="share-code-name">{name}</p>
      <p>{text("Друг сможет вставить этот код через «Импорт по коду» в Избранном.", "Your friend can paste this code using “Import by code” in Favorites.")}</p>
      {encoding.state === "working" ? <p role="status">{text("Создаём код…", "Creating code…")}</p> : null}
      {encoding.state === "failed" ? <p role="alert">{encoding.message}</p> : null}
      {encoding.state === "ready" ? (
        <>
          <label>
            {text("Код для обмена", "Share code")}
            <textarea ref={field} rows={4} readOnly spellCheck={false} value={encoding.code} onFocus={(event) => event.currentTarget.select()} />
          </label>
          <button type="button" className="primary-button" onClick={() => void copy(encoding.code)}>
            {text("Скопировать код", "Copy code")}
          </button>
          {copyNote ? <p role="status">{copyNote}</p> : null}
        </>
      ) : null}
    </PanelDialog>
  );
}
