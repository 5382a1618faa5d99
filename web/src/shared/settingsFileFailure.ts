// The back end's one text for a settings file it could not save: it names the file and the cause,
// so it is matched by its shape and given in Russian with the same file and cause.
const SETTINGS_FILE_FAILURE = /^Could not save the settings file (.+): ([^:]+)$/s;

/** The (Russian, English) pair of a settings-file failure; null for any other text. */
export function settingsFileFailure(text: string): [string, string] | null {
  const match = SETTINGS_FILE_FAILURE.exec(text);
  return match ? [`Не удалось сохранить файл настроек ${match[1]}: ${match[2]}`, text] : null;
}
