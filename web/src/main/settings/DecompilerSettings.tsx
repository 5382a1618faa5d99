// The Source 2 decompiler that local builds run: the carried one or a program the user chose, with
// the choice of another and the way back to the carried one.
import { useEffect, useState } from "react";
import { invoke, settingsFileFailure, useText } from "../../shared";
import type { DecompilerStatus } from "../../shared/commands.generated";
import { releaseKeptModels } from "../../viewer/inspect/keptModels";

type Busy = "choose" | "carried" | null;
interface Message {
  ru: string;
  en: string;
  error: boolean;
}

/** Back-end texts of the decompiler choice, with the English text shown for each. */
export const decompilerErrorTranslations: Readonly<Record<string, string>> = {
  "Путь к декомпилятору содержит управляющий символ": "The decompiler path contains a control character.",
  "Путь к декомпилятору слишком длинный": "The decompiler path is too long.",
  "Выберите файл программы, а не папку": "Choose the program file, not a folder.",
  "Выбранный файл не является исполняемой программой": "The chosen file is not an executable program.",
  "Декомпилятор не может лежать в папке кэша Velmora": "The decompiler cannot be inside Velmora's cache folder.",
  "Не удалось открыть выбор файла": "Could not open the file picker.",
  "Не удалось проверить декомпилятор": "Could not check the decompiler.",
};

const GENERIC: [string, string] = ["Не удалось проверить декомпилятор", "Could not check the decompiler."];
const CYRILLIC = /[\u0400-\u04FF]/;

function english(text: string): string {
  return Object.hasOwn(decompilerErrorTranslations, text) ? decompilerErrorTranslations[text] : CYRILLIC.test(text) ? GENERIC[1] : text;
}

function failure(error: unknown): Message {
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : null;
  if (text === null) return { ru: GENERIC[0], en: GENERIC[1], error: true };
  const named = settingsFileFailure(text);
  if (named) return { ru: named[0], en: named[1], error: true };
  return { ru: text, en: english(text), error: true };
}

export function DecompilerSettings() {
  const text = useText();
  const [status, setStatus] = useState<DecompilerStatus | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  const [message, setMessage] = useState<Message | null>(null);

  useEffect(() => {
    let current = true;
    invoke("local_decompiler").then(
      (answer) => {
        if (current) setStatus(answer);
      },
      (error: unknown) => {
        if (current) setMessage(failure(error));
      },
    );
    return () => {
      current = false;
    };
  }, []);

  const run = async (kind: Exclude<Busy, null>, command: "choose_local_decompiler" | "use_carried_decompiler", done: [string, string]) => {
    setMessage(null);
    setBusy(kind);
    try {
      const answer = await invoke(command);
      // The picker answers nothing when it was cancelled.
      if (answer) {
        // Local models are built by another program now: the studio's kept ones are out of date.
        releaseKeptModels();
        setStatus(answer);
        setMessage({ ru: done[0], en: done[1], error: false });
      }
    } catch (error) {
      setMessage(failure(error));
    } finally {
      setBusy(null);
    }
  };

  const inUse = status?.path
    ? status.path
    : status?.testOnly === false
      ? text("Встроенный декомпилятор", "Carried decompiler")
      : text("Встроенный тестовый декомпилятор (только синтетические файлы игры)", "Carried test decompiler (synthetic game files only)");
  const disabled = busy !== null;
  return (
    <div className="source-decompiler">
      <span className="source-folder-label">{text("Декомпилятор Source 2", "Source 2 decompiler")}</span>
      <p className="source-decompiler-in-use">{status ? inUse : "—"}</p>
      {status?.version ? <p className="source-hint source-decompiler-version">{status.version}</p> : null}
      {status?.source === "environment" ? (
        <p className="source-hint">{text("Задан переменной окружения VELMORA_DECOMPILER.", "Set by the VELMORA_DECOMPILER environment variable.")}</p>
      ) : null}
      {status?.refusal ? (
        <p className="source-hint source-decompiler-refusal" data-error>
          {text(`Локальные модели не строятся: ${status.refusal}`, `Local models are not built: ${english(status.refusal)}`)}
        </p>
      ) : null}
      <div className="source-actions">
        <button type="button" disabled={disabled} onClick={() => void run("choose", "choose_local_decompiler", ["Декомпилятор выбран.", "Decompiler chosen."])}>
          {text("Выбрать…", "Choose…")}
        </button>
        <button
          type="button"
          disabled={disabled || !status?.saved}
          onClick={() => void run("carried", "use_carried_decompiler", ["Выбран встроенный декомпилятор.", "Using the carried decompiler."])}
        >
          {text("Использовать встроенный", "Use carried")}
        </button>
      </div>
      <p className="source-decompiler-message" role="status" data-error={message?.error || undefined}>
        {message ? text(message.ru, message.en) : null}
      </p>
    </div>
  );
}
