import { useLanguage, useText } from "../../shared";
import type { AppUpdater } from "./useAppUpdater";

const MIB = 1_048_576;

/** Bytes per second in MiB/s (at most one decimal) from 1 MiB/s on, else in KiB/s. */
export function formatRate(bytesPerSecond: number, language: "ru" | "en"): string {
  const format = new Intl.NumberFormat(language === "ru" ? "ru-RU" : "en-US", { maximumFractionDigits: 1 });
  if (bytesPerSecond >= MIB) return `${format.format(bytesPerSecond / MIB)} ${language === "ru" ? "МиБ/с" : "MiB/s"}`;
  return `${format.format(bytesPerSecond / 1024)} ${language === "ru" ? "КиБ/с" : "KiB/s"}`;
}

export function UpdateBanner({ updater }: { updater: AppUpdater }) {
  const text = useText();
  const language = useLanguage();
  const { update, phase, progress, downloadRate } = updater;
  if (!update) return null;
  const busy = phase === "downloading" || phase === "installing";
  const phaseText =
    phase === "installing"
      ? text("Устанавливаем обновление…", "Installing update…")
      : phase === "downloading"
        ? text("Скачиваем обновление…", "Downloading update…")
        : phase === "error"
          ? text("Не удалось установить обновление. Попробуйте ещё раз.", "The update could not be installed. Try again.")
          : text("Velmora закроется перед установкой.", "Velmora will close when installation starts.");
  return (
    <section className="update-banner" role="status" aria-label="Velmora update">
      <strong>{text(`Доступна Velmora ${update.version}`, `Velmora ${update.version} is available`)}</strong>
      <p>
        {phaseText}
        {phase === "downloading" && downloadRate !== null ? ` ${formatRate(downloadRate, language)}` : null}
      </p>
      {busy ? (
        <progress
          aria-label={text("Загрузка обновления", "Update download")}
          max={100}
          value={phase === "installing" ? 100 : (progress ?? undefined)}
        />
      ) : (
        <div className="update-banner-actions">
          <button type="button" onClick={() => updater.install(update)}>
            {phase === "error" ? text("Повторить", "Retry") : text("Скачать и установить", "Download and install")}
          </button>
          <button type="button" className="update-banner-close" aria-label="Remind me next time" onClick={() => updater.dismiss(update)}>
            ×
          </button>
        </div>
      )}
    </section>
  );
}
