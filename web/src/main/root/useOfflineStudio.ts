// The browser edition's offline shell keeps only the chunks it has fetched: once the first screen
// is up, the studio's are fetched too, so that the studio also opens without a network.
import { useEffect } from "react";
import { isDesktopEdition } from "../../shared";
import { preloadStudio } from "./InspectPage";

export function useOfflineStudio(): void {
  useEffect(() => {
    if (isDesktopEdition() || !("serviceWorker" in navigator)) return;
    const idle = window.requestIdleCallback ?? ((run: () => void) => window.setTimeout(run, 1000));
    idle(() => preloadStudio());
  }, []);
}
