// Reads a pasted share code and hands the scene or loadout to the caller, which keeps it.
import { useState, type FormEvent } from "react";
import { useText } from "../../shared";
import type { CatalogItem } from "../../model/catalog/items";
import { PanelDialog } from "../export/PanelDialog";
import { SceneItemUnavailable } from "../scenes/transferPayload";
import { readShareCode, type SharedSelection } from "./shareCode";
import { ShareCodeError } from "./shareCodeFormat";

export interface ImportCodeDialogProps {
  catalogue: ReadonlyMap<string, CatalogItem>;
  catalogueStatus: "loading" | "error" | "ready";
  onImport: (selection: SharedSelection) => void | Promise<void>;
  onClose: () => void;
}

export function ImportCodeDialog({ catalogue, catalogueStatus, onImport, onClose }: ImportCodeDialogProps) {
  const text = useText();
  const [code, setCode] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  const readFailure = (failure: unknown) => {
    if (failure instanceof SceneItemUnavailable) return text(`Предмет «${failure.itemId}» отсутствует в каталоге.`, `Item “${failure.itemId}” is missing from the catalogue.`);
    const reason = failure instanceof ShareCodeError ? failure.reason : "invalid";
    if (reason === "version") return text("Для этого кода нужно обновить Velmora.", "Update Velmora to import this code.");
    if (reason === "size") return text("Код слишком длинный. Проверьте, что вставили один код.", "This code is too large. Check that you pasted a single code.");
    return text("Код не распознан. Скопируйте его целиком и вставьте снова.", "The code could not be read. Copy the full code and paste it again.");
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || code.trim() === "" || catalogueStatus !== "ready") return;
    setBusy(true);
    setError("");
    try {
      let selection: SharedSelection;
      try {
        selection = await readShareCode(code, catalogue);
      } catch (failure) {
        setError(readFailure(failure));
        return;
      }
      try {
        await onImport(selection);
      } catch {
        setError(text("Не удалось сохранить в Избранном. Ваш код остался в поле ввода.", "Could not save to Favorites. Your code is still in the input."));
      }
    } finally {
      setBusy(false);
    }
  };

  const description =
    catalogueStatus === "loading"
      ? text("Каталог загружается…", "Loading catalogue…")
      : catalogueStatus === "error"
        ? text("Откройте каталог и повторите его загрузку, чтобы импортировать код.", "Reload the catalogue before importing a code.")
        : text("Вставьте код комплекта или сцены.", "Paste a loadout or scene code.");
  return (
    <PanelDialog title={text("Импорт по коду", "Import by code")} onClose={onClose} busy={busy} className="import-code-dialog">
      <form onSubmit={(event) => void submit(event)}>
        <p>{description}</p>
        <label>
          {text("Код для обмена", "Share code")}
          <textarea
            rows={4}
            spellCheck={false}
            autoCapitalize="off"
            autoComplete="off"
            readOnly={busy}
            aria-invalid={error !== "" || undefined}
            value={code}
            onChange={(event) => {
              setCode(event.target.value);
              setError("");
            }}
          />
        </label>
        {error ? <p role="alert">{error}</p> : null}
        <button type="submit" className="primary-button" disabled={busy || code.trim() === "" || catalogueStatus !== "ready"}>
          {busy ? text("Импортируем…", "Importing…") : text("Добавить в Избранное", "Add to Favorites")}
        </button>
      </form>
    </PanelDialog>
  );
}
