import { useText } from "../../shared";
import type { AppUpdater } from "./useAppUpdater";

export function UpdateSettingsCard({ updater }: { updater: AppUpdater }) {
  const text = useText();
  if (!updater.enabled) return null;
  const { update, checkStatus } = updater;
  const status = update
    ? text(`Доступна Velmora ${update.version}.`, `Velmora ${update.version} is available.`)
    : checkStatus === "checking"
      ? text("Проверяем обновления…", "Checking for updates…")
      : checkStatus === "current"
        ? text("Установлена последняя версия Velmora.", "Velmora is up to date.")
        : checkStatus === "offline"
          ? text("Сервер обновлений недоступен. Попробуйте ещё раз.", "Could not reach the update server. Try again.")
          : text("Velmora проверяет обновления автоматически.", "Velmora checks for updates automatically.");
  return (
    <section className="settings-card update-settings-card">
      <h2>{text("Обновления", "Updates")}</h2>
      <p role="status">{status}</p>
      <button type="button" disabled={checkStatus === "checking" || update !== null} onClick={() => updater.checkRelease(true)}>
        {text("Проверить обновления", "Check for updates")}
      </button>
    </section>
  );
}
