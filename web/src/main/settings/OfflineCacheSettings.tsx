// The size limit of the model cache, how much it holds, and clearing it. The desktop drives the
// back end's asset cache, the browser its own resource store; both answer the same status.
import { Icon, isDesktopEdition, settingsFileFailure, useText } from "../../shared";
import { chooseCacheLimit, clearCache, sizeText, useCacheStatus, type CacheSettingsState } from "./cacheSettings";

const GIB = 1_073_741_824;

function statusLine(state: CacheSettingsState, desktop: boolean): [string, string] {
  if (state.error) return settingsFileFailure(state.error) ?? [state.error, state.error];
  if (state.busy === "saving") return ["Сохраняем лимит…", "Saving limit…"];
  const { status } = state;
  if (status?.pendingClear) {
    return ["Кэш очищается. Открытые модели будут удалены из кэша после завершения просмотра.", "Clearing cache. Files in use will be removed after you finish viewing them."];
  }
  if (status && status.usedBytes > status.limitGb * GIB) {
    return ["Открытые модели временно могут превышать лимит. Остальные файлы очищаются автоматически.", "Models in use may temporarily exceed the limit. Other files are cleaned up automatically."];
  }
  return desktop
    ? ["Избранное и ваши экспортированные файлы сохраняются.", "Your Favorites and exported files are kept."]
    : ["Лимит ограничен доступным хранилищем браузера. Очистка не удаляет Избранное.", "Limited by available browser storage. Clearing the cache keeps your Favorites."];
}

export function OfflineCacheSettings({ onboarding = false }: { onboarding?: boolean }) {
  const text = useText();
  const state = useCacheStatus();
  const { status, busy } = state;
  const limit = state.pendingLimit ?? status?.limitGb ?? 5;
  const clearDisabled = (busy !== null && busy !== "loading") || !status || status.usedBytes === 0;
  const [lineRu, lineEn] = statusLine(state, isDesktopEdition());
  return (
    <section className="cache-settings">
      <div className="cache-settings-heading">
        <Icon name="drive" size={18} />
        <span>{text("Кэш на компьютере", "Storage for offline viewing")}</span>
        <strong className="cache-settings-limit">
          {limit} <small>GB</small>
        </strong>
      </div>
      <p className="cache-settings-description">
        {onboarding
          ? text("Выберите, сколько места выделить моделям. Размер можно изменить, а кэш очистить в настройках.", "Choose how much space to keep for models. Change the limit or clear the cache in Settings anytime.")
          : text("Недавно открытые модели доступны без интернета. Когда место заканчивается, старые файлы удаляются автоматически.", "Recently viewed models work offline. Older files are removed automatically when the cache fills up.")}
      </p>
      <input
        className="cache-settings-slider"
        type="range"
        min={1}
        max={50}
        step={1}
        value={limit}
        aria-label={text("Кэш на компьютере", "Storage for offline viewing")}
        aria-valuetext={`${limit} GB`}
        disabled={busy === "clearing" || !status}
        style={{ ["--filled" as string]: `${((limit - 1) / 49) * 100}%` }}
        onChange={(event) => chooseCacheLimit(Number(event.currentTarget.value))}
      />
      <div className="cache-settings-marks" aria-hidden="true">
        <span>1 GB</span>
        <span>25 GB</span>
        <span>50 GB</span>
      </div>
      {onboarding ? null : (
        <div className="cache-settings-footer">
          <span>
            {text("Занято", "Cached files")} <strong>{status ? sizeText(status.usedBytes) : "—"}</strong>
          </span>
          <button type="button" disabled={clearDisabled} onClick={clearCache}>
            {busy === "clearing" ? <Icon name="spinner" size={14} className="studio-spinner" /> : null}
            {text("Очистить", "Clear cache")}
          </button>
        </div>
      )}
      <p className="cache-settings-status" role="status" data-error={state.error ? "" : undefined}>
        {text(lineRu, lineEn)}
      </p>
    </section>
  );
}
