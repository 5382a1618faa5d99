// Back-end and server texts of the model source form, with the English text shown for each.
import { INCOMPATIBLE_SERVER_TEXT, settingsFileFailure } from "../../shared";

export const sourceErrorTranslations: Readonly<Record<string, string>> = {
  "Не удалось проверить папку CS2": "Could not check the CS2 folder.",
  "Не удалось открыть выбор папки": "Could not open the folder picker.",
  "Не удалось выбрать папку CS2": "Could not choose the CS2 folder.",
  "Укажите полный путь к папке установленной CS2": "Enter the full path to your CS2 installation folder.",
  "В этой папке не найден корректный архив CS2 — game/csgo/pak01_dir.vpk": "This folder has no valid CS2 archive at game/csgo/pak01_dir.vpk.",
  [INCOMPATIBLE_SERVER_TEXT]: "The server returned an incompatible resource format.",
};

const GENERIC: [string, string] = ["Не удалось проверить источник моделей.", "Could not check the model source."];
const CYRILLIC = /[\u0400-\u04FF]/;

/** The pair (Russian, English) for a failure: the text as received, and its English form. */
export function translateSourceError(error: unknown): [string, string] {
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : null;
  if (text === null) return GENERIC;
  const named = settingsFileFailure(text);
  if (named) return named;
  const english = Object.hasOwn(sourceErrorTranslations, text) ? sourceErrorTranslations[text] : CYRILLIC.test(text) ? GENERIC[1] : text;
  return [text, english];
}
