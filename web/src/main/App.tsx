import { useCallback, useEffect, useRef, useState } from "react";
import {
  TitleBar,
  ZOOM_FAILED_TEXT,
  readWorkspace,
  setInterfaceZoom,
  storedAssetServer,
  usePreferences,
  useStartupSequence,
  usePrefersReducedMotion,
  useText,
  writeWorkspace,
  type CatalogueStatus,
} from "../shared";

const TOAST_MS = 4200;

/** The application frame: title bar, the sections that later work fills in, and toasts. */
export function App() {
  const text = useText();
  const reducedMotion = usePrefersReducedMotion();
  const [preferences] = usePreferences();
  const [workspace] = useState(() => readWorkspace());
  const [toast, setToast] = useState<string | null>(null);
  const [server] = useState<string | null>(() => storedAssetServer());
  const serverReachable = useRef(true);
  const catalogueStatus = useRef<CatalogueStatus>("ready");
  const showToast = useCallback((message: string) => setToast(message), []);

  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  // Zoom follows the scale alone; a language change must not send it again.
  const textRef = useRef(text);
  textRef.current = text;
  useEffect(() => {
    setInterfaceZoom(preferences.interfaceScale / 100).catch(() => showToast(textRef.current(...ZOOM_FAILED_TEXT)));
  }, [preferences.interfaceScale, showToast]);

  useEffect(() => writeWorkspace(workspace), [workspace]);

  useStartupSequence({
    server,
    // The catalogue and the server health check are wired in by their own sections.
    checkServer: async () => true,
    markServerUnavailable: () => {
      serverReachable.current = false;
    },
    catalogueStatus: () => catalogueStatus.current,
    pickText: text,
  });

  return (
    <div className={reducedMotion ? "app-frame reduce-motion" : "app-frame"}>
      <TitleBar onError={showToast} />
      <div className="app-body">
        <main className="work-area" data-page={workspace.page} />
      </div>
      {toast ? (
        <div className="toast" role="status">
          {toast}
        </div>
      ) : null}
    </div>
  );
}
