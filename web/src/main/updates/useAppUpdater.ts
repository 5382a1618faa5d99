// The desktop program's updater for the application root: checks at mount, every 5 minutes and
// when the network comes back; the browser edition has none.
import { useCallback, useEffect, useRef, useState } from "react";
import { checkForUpdate, closeResource, downloadAndInstallUpdate, isDesktopEdition, type UpdateInfo } from "../../shared";
import { AUTOMATIC_CHECK_MS, INITIAL_UPDATE_STATE, createUpdater, type Updater, type UpdateState } from "./updater";

export interface AppUpdater extends UpdateState {
  checkRelease: (manual?: boolean) => void;
  install: (update: UpdateInfo) => void;
  dismiss: (update: UpdateInfo) => void;
  enabled: boolean;
}

export function useAppUpdater(): AppUpdater {
  const [enabled] = useState(isDesktopEdition);
  const [state, setState] = useState<UpdateState>(INITIAL_UPDATE_STATE);
  const updater = useRef<Updater | null>(null);

  useEffect(() => {
    const current = createUpdater(
      { check: checkForUpdate, downloadAndInstall: downloadAndInstallUpdate, release: closeResource, now: () => performance.now() },
      enabled,
      setState,
    );
    updater.current = current;
    if (!enabled) return () => current.dispose();
    current.checkRelease();
    const timer = setInterval(() => current.checkRelease(), AUTOMATIC_CHECK_MS);
    const online = () => current.checkRelease();
    window.addEventListener("online", online);
    return () => {
      clearInterval(timer);
      window.removeEventListener("online", online);
      current.dispose();
    };
  }, [enabled]);

  const checkRelease = useCallback((manual = false) => updater.current?.checkRelease(manual), []);
  const install = useCallback((update: UpdateInfo) => void updater.current?.install(update), []);
  const dismiss = useCallback((update: UpdateInfo) => updater.current?.dismiss(update), []);
  return { ...state, checkRelease, install, dismiss, enabled };
}
