// The one store behind every cache panel of the page: the last cache status, what is running and
// the limit waiting for its pause. Requests run one after another and never overlap.
import { useEffect, useSyncExternalStore } from "react";
import { errorMessage, invoke, isDesktopEdition, isPlainObject } from "../../shared";
import type { AssetCacheStatus, Commands } from "../../shared/commands.generated";
import { clearResourceCache, resourceCacheStatus, setResourceCacheLimit } from "../../shared/resourceStore";

export type CacheStatus = AssetCacheStatus;

type CacheCommand = "asset_cache_status" | "clear_asset_cache" | "set_asset_cache_limit";
type CacheArgs = Commands[CacheCommand]["args"];

export type CacheBusy = "loading" | "saving" | "clearing" | null;

export interface CacheSettingsState {
  status: CacheStatus | null;
  busy: CacheBusy;
  error: string | null;
  pendingLimit: number | null;
}

export const LIMIT_PAUSE_MS = 250;
export const STATUS_POLL_MS = 6000;
const GIB = 1_073_741_824;
const MIB = 1_048_576;

let state: CacheSettingsState = { status: null, busy: null, error: null, pendingLimit: null };
const listeners = new Set<() => void>();
let queue: Promise<unknown> = Promise.resolve();
let limitTimer: ReturnType<typeof setTimeout> | null = null;

function update(patch: Partial<CacheSettingsState>): void {
  state = { ...state, ...patch };
  for (const listener of listeners) listener();
}

export function cacheSettingsState(): CacheSettingsState {
  return state;
}

export function subscribeCacheSettings(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const clampLimit = (gb: number) => Math.min(50, Math.max(1, Math.round(Number.isFinite(gb) ? gb : 1)));

const isCount = (value: unknown) => typeof value === "number" && Number.isFinite(value) && value >= 0;

// The answer is checked before it is shown: a broken status would draw a broken panel.
function checkedStatus(value: unknown): CacheStatus {
  if (
    !isPlainObject(value) || !isCount(value.limitGb) || !isCount(value.usedBytes) || !isCount(value.inUseBytes) ||
    typeof value.pendingClear !== "boolean" || typeof value.capacityReached !== "boolean"
  ) {
    throw new Error("The cache answered an unreadable status.");
  }
  const { limitGb, usedBytes, inUseBytes, pendingClear, capacityReached } = value as unknown as CacheStatus;
  return { limitGb, usedBytes, inUseBytes, pendingClear, capacityReached };
}

function execute(command: CacheCommand, args: CacheArgs): Promise<unknown> {
  if (isDesktopEdition()) return invoke(command, args);
  if (command === "clear_asset_cache") return clearResourceCache();
  if (command === "set_asset_cache_limit") return setResourceCacheLimit(Number(args.limitGb));
  return resourceCacheStatus();
}

export function runCacheCommand(command: CacheCommand, busy: Exclude<CacheBusy, null>, args: CacheArgs = {}): Promise<void> {
  update({ busy, error: null });
  const run = queue.then(() => execute(command, args));
  queue = run.catch(() => {});
  const settled = () => (command === "set_asset_cache_limit" && limitTimer === null ? { pendingLimit: null } : {});
  return run.then(
    (answer) => {
      try {
        update({ status: checkedStatus(answer), busy: limitTimer !== null ? "saving" : null, error: null, ...settled() });
      } catch (error) {
        update({ busy: null, error: errorMessage(error), ...settled() });
      }
    },
    (error: unknown) => update({ busy: null, error: errorMessage(error), ...settled() }),
  );
}

export function chooseCacheLimit(gb: number): void {
  const limitGb = clampLimit(gb);
  update({ pendingLimit: limitGb, busy: "saving", error: null });
  if (limitTimer !== null) clearTimeout(limitTimer);
  limitTimer = setTimeout(() => {
    limitTimer = null;
    void runCacheCommand("set_asset_cache_limit", "saving", { limitGb });
  }, LIMIT_PAUSE_MS);
}

export function refreshCacheStatus(): void {
  if (state.busy !== null) return;
  void runCacheCommand("asset_cache_status", "loading");
}

export function clearCache(): void {
  void runCacheCommand("clear_asset_cache", "clearing");
}

/** The store's value; a polling view refreshes the status at once and every 6 s while shown. */
export function useCacheStatus(poll = true): CacheSettingsState {
  useEffect(() => {
    if (!poll) return;
    refreshCacheStatus();
    const timer = setInterval(refreshCacheStatus, STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [poll]);
  return useSyncExternalStore(subscribeCacheSettings, cacheSettingsState, cacheSettingsState);
}

/** Sizes below 1 GB in whole MB rounded up, larger ones in GB with one decimal. */
export function sizeText(bytes: number): string {
  if (bytes < GIB) return `${Math.ceil(bytes / MIB)} MB`;
  return `${(bytes / GIB).toFixed(1)} GB`;
}

/** Only for tests: a fresh store. */
export function resetCacheSettings(): void {
  if (limitTimer !== null) clearTimeout(limitTimer);
  limitTimer = null;
  queue = Promise.resolve();
  state = { status: null, busy: null, error: null, pendingLimit: null };
}
