import { isDesktopEdition } from "./shell";
import { setWebviewZoom } from "./windowCommands";

/** Scales the whole interface through the web view; the browser edition leaves zoom to the browser. */
export async function setInterfaceZoom(factor: number): Promise<void> {
  if (!isDesktopEdition()) return;
  await setWebviewZoom(factor);
}

export const ZOOM_FAILED_TEXT = ["Не удалось изменить масштаб интерфейса.", "Could not change the interface scale."] as const;
