// Where models come from: the program's resource server or the local CS2 installation, with the
// game folder's detection and choice and the server's connection check.
import { useEffect, useRef, useState, type FormEvent } from "react";
import {
  Icon, checkServerStatus, defaultAssetServer, invoke, isDesktopEdition, storedAssetServer, useLanguage, useText,
} from "../../shared";
import { DecompilerSettings } from "./DecompilerSettings";
import { OfflineCacheSettings } from "./OfflineCacheSettings";
import { translateSourceError } from "./sourceErrors";
import type { Cs2ArchiveStatus as ArchiveStatus } from "../../shared/commands.generated";

type Busy = "detect" | "server" | "choose" | "save" | null;
interface Message {
  ru: string;
  en: string;
  error: boolean;
  invalid: boolean;
}

export interface ModelSourceSettingsProps {
  server: string | null;
  clientOnly: boolean;
  /** Answers whether the choice could be stored. */
  onChange: (server: string | null) => boolean;
  onLocalChange: () => void;
  onServerRefresh: () => void;
}

const NOT_FOUND: [string, string] = ["CS2 не найдена. Выберите папку игры.", "CS2 was not found. Choose the game folder."];

function info([ru, en]: [string, string]): Message {
  return { ru, en, error: false, invalid: false };
}
function failure([ru, en]: [string, string], invalid = false): Message {
  return { ru, en, error: true, invalid };
}

export function ModelSourceSettings({ server, clientOnly, onChange, onLocalChange, onServerRefresh }: ModelSourceSettingsProps) {
  const text = useText();
  const language = useLanguage();
  const desktop = isDesktopEdition();
  const mode = server ? "server" : "local";
  const [folder, setFolder] = useState("");
  const [archive, setArchive] = useState<ArchiveStatus | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  const [message, setMessage] = useState<Message | null>(null);
  const firstShow = useRef(true);
  useEffect(() => {
    firstShow.current = false;
  }, []);

  // Detection on entry and whenever the source changes; a late answer for an old source is dropped.
  useEffect(() => {
    if (mode !== "local" || clientOnly || !desktop) return;
    let current = true;
    setBusy("detect");
    invoke("steam_assets").then(
      (answer) => {
        if (!current) return;
        if (answer) {
          setArchive(answer);
          setFolder(answer.folderPath);
        } else {
          setArchive(null);
          setMessage(failure(NOT_FOUND));
        }
        setBusy(null);
      },
      (error: unknown) => {
        if (!current) return;
        setMessage(failure(translateSourceError(error)));
        setBusy(null);
      },
    );
    return () => {
      current = false;
      setBusy(null);
    };
  }, [mode, server, clientOnly, desktop]);

  const choose = (next: "server" | "local") => {
    setMessage(null);
    const stored = onChange(next === "server" ? (desktop ? defaultAssetServer : storedAssetServer()) : null);
    if (!stored) setMessage(info(["Источник выбран на время этой сессии.", "Source selected for this session."]));
  };

  const checkConnection = async () => {
    setMessage(null);
    setBusy("server");
    try {
      await checkServerStatus(server ?? defaultAssetServer);
      onServerRefresh();
      setMessage(info(["Соединение установлено.", "Connection established."]));
    } catch (error) {
      setMessage(failure(translateSourceError(error)));
    } finally {
      setBusy(null);
    }
  };

  const applyFolder = async (path: string | null, kind: Busy, typed = false) => {
    setMessage(null);
    setBusy(kind);
    try {
      const answer = await invoke("set_cs2_folder", { path });
      if (answer) {
        setArchive(answer);
        setFolder(answer.folderPath);
        onLocalChange();
        setMessage(info(answer.automatic ? ["Установленная CS2 найдена.", "CS2 installation found."] : ["Папка CS2 сохранена.", "CS2 folder saved."]));
      } else {
        setArchive(null);
        setMessage(failure(NOT_FOUND));
      }
    } catch (error) {
      // The refused folder is what the field shows now; the earlier archive no longer describes it.
      setArchive(null);
      setMessage(failure(translateSourceError(error), typed));
    } finally {
      setBusy(null);
    }
  };

  const chooseFolder = async () => {
    setMessage(null);
    setBusy("choose");
    let chosen: string | null;
    try {
      chosen = await invoke("choose_cs2_folder", { english: language === "en" });
    } catch (error) {
      setMessage(failure(translateSourceError(error)));
      setBusy(null);
      return;
    }
    setBusy(null);
    if (chosen) await applyFolder(chosen, "choose");
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (mode === "server" || busy !== null || folder.trim() === "") return;
    void applyFolder(folder.trim(), "save", true);
  };

  const disabled = busy !== null;
  const option = (value: "server" | "local", icon: "signal" | "folder", title: [string, string], note: [string, string], off = false) => (
    <label className="source-option" data-selected={mode === value || undefined}>
      <input type="radio" name="model-source" value={value} checked={mode === value} disabled={disabled || off} onChange={() => choose(value)} />
      <Icon name={icon} size={20} />
      <span className="source-option-text">
        <strong>{text(...title)}</strong>
        <span>{text(...note)}</span>
      </span>
      {mode === value ? <Icon name="check" size={16} className="source-option-check" /> : null}
    </label>
  );

  return (
    <form className="model-source" onSubmit={submit}>
      <fieldset className="source-modes" disabled={disabled}>
        <legend className="visually-hidden">{text("Режим загрузки моделей", "Model loading mode")}</legend>
        {option("server", "signal", ["Наши серверы", "Our servers"], ["Готовые модели и анимации без CS2.", "Models and animations without installing CS2."])}
        {desktop
          ? option(
              "local",
              "folder",
              ["Локальные файлы CS2", "Local CS2 files"],
              clientOnly ? ["Доступно в полной версии Velmora.", "Available in the full version of Velmora."] : ["Модели из установленной игры.", "Models from your game installation."],
              clientOnly,
            )
          : null}
      </fieldset>
      <div key={mode} className={firstShow.current ? "source-details" : "source-details source-details--swap"}>
        {mode === "server" ? (
          <>
            <p>{text("Соединение с нашим сервером настроено автоматически. Загруженные предметы доступны офлайн.", "Velmora connects to our server automatically. Downloaded items are available offline.")}</p>
            <button type="button" disabled={disabled} onClick={() => void checkConnection()}>
              {busy === "server" ? text("Проверяем соединение…", "Checking connection…") : text("Проверить соединение", "Check connection")}
            </button>
            <OfflineCacheSettings />
          </>
        ) : (
          <>
            <label className="source-folder-label" htmlFor="cs2-folder">
              {text("Папка установленной CS2", "CS2 installation folder")}
            </label>
            <div className="source-folder">
              <input
                id="cs2-folder"
                value={folder}
                placeholder="/mnt/games/SteamLibrary/steamapps/common/Counter-Strike Global Offensive"
                spellCheck={false}
                autoComplete="off"
                aria-invalid={message?.invalid || undefined}
                onChange={(event) => {
                  setFolder(event.currentTarget.value);
                  setMessage(null);
                }}
              />
              <button type="button" disabled={disabled} title={text("Выбрать папку", "Choose folder")} onClick={() => void chooseFolder()}>
                <Icon name="folder" size={16} />
                <span>{text("Выбрать папку CS2", "Choose CS2 folder")}</span>
              </button>
            </div>
            <p className="source-hint">
              {archive
                ? text("Архив игры найден. Steam и CS2 можно оставить закрытыми.", "Game archive found. Steam and CS2 can stay closed.")
                : text("Выберите папку игры или найдите установленную CS2 автоматически.", "Choose the game folder or detect your CS2 installation automatically.")}
            </p>
            <div className="source-actions">
              <button type="button" disabled={disabled} onClick={() => void applyFolder(null, "detect")}>
                {busy === "detect" ? text("Ищем CS2…", "Looking for CS2…") : text("Найти автоматически", "Detect automatically")}
              </button>
              <button type="submit" disabled={disabled || folder.trim() === ""}>
                {busy === "save" ? text("Проверяем…", "Checking…") : text("Применить папку", "Apply folder")}
              </button>
            </div>
            {desktop && !clientOnly ? <DecompilerSettings /> : null}
          </>
        )}
      </div>
      <p className="source-message" role="status" data-error={message?.error || undefined}>
        {message ? (
          <>
            {message.error ? null : <Icon name="check" size={14} />}
            {text(message.ru, message.en)}
          </>
        ) : null}
      </p>
    </form>
  );
}
