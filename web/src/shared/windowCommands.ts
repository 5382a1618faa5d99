// Shell commands of the window, the web view's zoom and the self-updater. Each is checked by the
// shell against the calling window's permissions, so the start-up page cannot use them.
import { Channel, invoke, listen, type UnlistenFn } from "./shell";

/** Event the shell sends to a window after its size changed. */
export const WINDOW_RESIZED_EVENT = "velmora://window-resized";

export const minimizeWindow = () => invoke("plugin:window|minimize");
export const toggleMaximizeWindow = () => invoke("plugin:window|toggle_maximize");
export const internalToggleMaximize = () => invoke("plugin:window|internal_toggle_maximize");
export const closeWindow = () => invoke("plugin:window|close");
export const startDragging = () => invoke("plugin:window|start_dragging");
export const isMaximized = () => invoke("plugin:window|is_maximized");
export const isFullscreen = () => invoke("plugin:window|is_fullscreen");
export const setFullscreen = (value: boolean) => invoke("plugin:window|set_fullscreen", { value });
export const onWindowResized = (listener: () => void): Promise<UnlistenFn> =>
  listen(WINDOW_RESIZED_EVENT, listener);

export const setWebviewZoom = (value: number) => invoke("plugin:webview|set_webview_zoom", { value });

export type { UpdateFound as UpdateInfo } from "./commands.generated";

export type UpdateProgress =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** Asks the updater for a newer release, fresh from the server within 10 s; null when the program is current. */
export const checkForUpdate = () =>
  invoke("plugin:updater|check", { timeout: 10_000, headers: { "Cache-Control": "no-cache" } });

export const downloadAndInstallUpdate = (rid: number, onEvent: (event: UpdateProgress) => void) =>
  invoke("plugin:updater|download_and_install", { rid, onEvent: new Channel<UpdateProgress>(onEvent) });

/** Releases the shell's handle of a checked update. */
export const closeResource = (rid: number) => invoke("plugin:resources|close", { rid });
