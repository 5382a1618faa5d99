import { StrictMode, createElement, type ComponentType } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { setResourceStore } from "./resourceAccess";
import { browserResourceStore } from "./resourceStore";
import { isDesktopEdition } from "./shell";

export const STUDIO_SERVICE_WORKER = "/studio-sw.js";

/** Marks the browser edition, registers its offline shell and renders the page. */
export function startPage(rootId: string, Root: ComponentType): void {
  if (!isDesktopEdition()) {
    document.documentElement.classList.add("browser-studio");
    // The browser keeps server files in its own bounded store, as the back end does on disk.
    setResourceStore(browserResourceStore);
    if ("serviceWorker" in navigator) {
      navigator.serviceWorker.register(STUDIO_SERVICE_WORKER).catch(() => {});
    }
  }
  const element = document.getElementById(rootId);
  if (!element) return;
  const root = createRoot(element);
  // The first frame is committed before the browser's first paint opportunity, not a task later.
  flushSync(() => root.render(createElement(StrictMode, null, createElement(Root))));
}
