// The self-updater's state outside React: background and manual checks, the offer, the dismissed
// version and the download with its progress and rate.
import type { UpdateInfo, UpdateProgress } from "../../shared/windowCommands";

export type UpdatePhase = "ready" | "downloading" | "installing" | "error";
export type CheckStatus = "idle" | "checking" | "current" | "offline";

export interface UpdateState {
  update: UpdateInfo | null;
  phase: UpdatePhase;
  progress: number | null;
  downloadRate: number | null;
  checkStatus: CheckStatus;
}

export interface UpdaterShell {
  check: () => Promise<UpdateInfo | null>;
  downloadAndInstall: (rid: number, onEvent: (event: UpdateProgress) => void) => Promise<unknown>;
  release: (rid: number) => Promise<unknown>;
  now: () => number;
}

export const AUTOMATIC_CHECK_MS = 300_000;
export const RATE_TICK_MS = 1_000;

export const INITIAL_UPDATE_STATE: UpdateState = {
  update: null, phase: "ready", progress: null, downloadRate: null, checkStatus: "idle",
};

export interface Updater {
  checkRelease: (manual?: boolean) => void;
  install: (update: UpdateInfo) => Promise<void>;
  dismiss: (update: UpdateInfo) => void;
  /** Ends the updater: running checks are dropped when they end and a held update is released. */
  dispose: () => void;
  state: () => UpdateState;
}

export function createUpdater(shell: UpdaterShell, enabled: boolean, onChange: (state: UpdateState) => void): Updater {
  let state = INITIAL_UPDATE_STATE;
  let dismissed: string | null = null;
  let checking: Promise<void> | null = null;
  let manual = false;
  let installing = false;
  let disposed = false;
  const release = (update: UpdateInfo) => void shell.release(update.rid).catch(() => undefined);
  const set = (change: Partial<UpdateState>) => {
    if (disposed) return;
    state = { ...state, ...change };
    onChange(state);
  };

  function checkRelease(manualCheck = false): void {
    if (!enabled || disposed || state.update) return;
    if (manualCheck) {
      dismissed = null;
      manual = true;
      set({ checkStatus: "checking" });
    }
    if (checking) return;
    checking = shell
      .check()
      .then(
        (found) => {
          if (found && (disposed || found.version === dismissed)) {
            release(found);
            if (manual) set({ checkStatus: "idle" });
            return;
          }
          if (found) set({ update: found, checkStatus: "idle" });
          else if (manual) set({ checkStatus: "current" });
        },
        () => {
          if (manual) set({ checkStatus: "offline" });
        },
      )
      .finally(() => {
        checking = null;
        manual = false;
      });
  }

  async function install(update: UpdateInfo): Promise<void> {
    if (installing || disposed) return;
    installing = true;
    set({ phase: "downloading", progress: null, downloadRate: null });
    let received = 0;
    let total: number | null = null;
    let lastTick = shell.now();
    let lastReceived = 0;
    const timer = setInterval(() => {
      const now = shell.now();
      const rate = now > lastTick ? ((received - lastReceived) * 1000) / (now - lastTick) : 0;
      lastTick = now;
      lastReceived = received;
      set({ downloadRate: rate, progress: total ? Math.min(100, Math.floor((received * 100) / total)) : null });
    }, RATE_TICK_MS);
    try {
      await shell.downloadAndInstall(update.rid, (event) => {
        if (event.event === "Started") total = event.data.contentLength ?? null;
        else if (event.event === "Progress") received += event.data.chunkLength;
        else {
          clearInterval(timer);
          set({ phase: "installing" });
        }
      });
    } catch {
      set({ phase: "error" });
    } finally {
      clearInterval(timer);
      installing = false;
      set({ downloadRate: null });
    }
  }

  function dismiss(update: UpdateInfo): void {
    dismissed = update.version;
    release(update);
    set({ update: null, phase: "ready" });
  }

  function dispose(): void {
    if (state.update) release(state.update);
    disposed = true;
  }

  return { checkRelease, install, dismiss, dispose, state: () => state };
}
