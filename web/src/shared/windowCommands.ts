// Shell commands of the window, the web view's zoom and the self-updater. Each is checked by the
// shell against the calling window's permissions, so the start-up page cannot use them.
import { Channel, invoke, listen, type UnlistenFn } from "./shell";

/** Event the shell sends to a window after its size changed. */
export const WINDOW_RESIZED_EVENT = "velmora://window-resized";

export const minimizeWindow = () => invoke<null>("plugin:window|minimize");
export const toggleMaximizeWindow = () => invoke<null>("plugin:window|toggle_maximize");
export const internalToggleMaximize = () => invoke<null>("plugin:window|internal_toggle_maximize");
export const closeWindow = () => invoke<null>("plugin:window|close");
export const startDragging = () => invoke<null>("plugin:window|start_dragging");
export const isMaximized = () => invoke<boolean>("plugin:window|is_maximized");
export const isFullscreen = () => invoke<boolean>("plugin:window|is_fullscreen");
export const setFullscreen = (value: boolean) => invoke<null>("plugin:window|set_fullscreen", { value });
export const onWindowResized = (listener: () => void): Promise<UnlistenFn> =>
  listen(WINDOW_RESIZED_EVENT, listener);

export const setWebviewZoom = (value: number) => invoke<null>("plugin:webview|set_webview_zoom", { value });

export interface UpdateInfo {
  rid: number;
  version: string;
  currentVersion: string;
  date?: string | null;
  body?: string | null;
}

export type UpdateProgress =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** Asks the updater for a newer release, fresh from the server within 10 s; null when the program is current. */
export const checkForUpdate = () =>
  invoke<UpdateInfo | null>("plugin:updater|check", { timeout: 10_000, headers: { "Cache-Control": "no-cache" } });

export const downloadAndInstallUpdate = (rid: number, onEvent: (event: UpdateProgress) => void) =>
  invoke<null>("plugin:updater|download_and_install", { rid, onEvent: new Channel<UpdateProgress>(onEvent) });

/** Releases the shell's handle of a checked update. */
export const closeResource = (rid: number) => invoke<null>("plugin:resources|close", { rid });
