import { StrictMode, createElement, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { isDesktopEdition } from "./shell";

export const STUDIO_SERVICE_WORKER = "/studio-sw.js";

/** Marks the browser edition, registers its offline shell and renders the page. */
export function startPage(rootId: string, Root: ComponentType): void {
  if (!isDesktopEdition()) {
    document.documentElement.classList.add("browser-studio");
    if ("serviceWorker" in navigator) {
      navigator.serviceWorker.register(STUDIO_SERVICE_WORKER).catch(() => {});
    }
  }
  const element = document.getElementById(rootId);
  if (element) createRoot(element).render(createElement(StrictMode, null, createElement(Root)));
}
