// What the editor tells around its stage: the asset cache alert, the empty scene's invitation, and
// the actors' preparation progress, notices and failure.
import { useEffect } from "react";
import { useText, type ServerContext } from "../../shared";
import { refreshCacheStatus, useCacheStatus } from "../settings/cacheSettings";
import type { ActorPreparation } from "./useActorPreparation";

/** The asset cache alert, with a server source only. */
export function SceneCacheAlert({ active, source, onCacheSettings }: { active: boolean; source: ServerContext; onCacheSettings: () => void }) {
  const text = useText();
  const serverSource = source.server !== null || source.clientOnly;
  const cache = useCacheStatus(active && serverSource);
  useEffect(() => {
    if (!active || !serverSource) return;
    const capacity = () => refreshCacheStatus();
    globalThis.addEventListener?.("velmora:cache-capacity", capacity);
    return () => globalThis.removeEventListener?.("velmora:cache-capacity", capacity);
  }, [active, serverSource]);
  const cacheFull =
    serverSource && cache.status !== null && (cache.status.capacityReached || cache.status.usedBytes >= 0.98 * cache.status.limitGb * 1_073_741_824);
  if (!cacheFull) return null;
  return (
    <div className="scene-cache-alert" role="alert">
      {text(
        "Кэш заполнен или близок к лимиту. Увеличьте объём, чтобы сохранить больше ресурсов офлайн.",
        "The cache is at or near capacity. Increase the limit to keep more resources offline.",
      )}
      <button type="button" onClick={onCacheSettings}>
        {text("Настройки кэша", "Cache settings")}
      </button>
    </div>
  );
}

export function EmptyScene({ add }: { add: () => void }) {
  const text = useText();
  return (
    <div className="scene-empty">
      <h2>{text("Соберите свою сцену", "Build your scene")}</h2>
      <p>{text("Добавьте комплекты из Избранного. Разместите агентов и объедините их анимации.", "Bring in your favorite loadouts. Arrange the agents and combine their animations.")}</p>
      <button type="button" onClick={add}>
        {text("Добавить комплект", "Add a loadout")}
      </button>
    </div>
  );
}

export function PreparationStatus({ preparation, onMessage }: { preparation: ActorPreparation; onMessage: (text: string) => void }) {
  const text = useText();
  const { progress, notices, error } = preparation;
  return (
    <>
      {progress ? (
        <div className="scene-preparation">
          <span>{progress.text}</span>
          <progress aria-label={text("Загрузка комплектов", "Preparing loadouts")} title={text("Доля завершённых этапов", "Share of completed steps")} max={100} value={progress.percent} />
          <button type="button" onClick={() => {
            // The actors prepared so far stay; the rest waits for the next change or a retry.
            preparation.cancel();
            onMessage(text("Подготовка отменена.", "Preparation cancelled."));
          }}>
            {text("Отмена", "Cancel")}
          </button>
        </div>
      ) : null}
      {notices.length > 0 ? (
        <p className="scene-prepare-notice" role="status">
          {notices.join(" ")}
        </p>
      ) : null}
      {error ? (
        <div className="scene-prepare-error" role="alert">
          <span>{error}</span>
          <button type="button" onClick={preparation.retry}>
            {text("Повторить", "Retry")}
          </button>
        </div>
      ) : null}
    </>
  );
}
