// The resource server address in use and the check of a user-entered address.
import { DESKTOP_PLATFORM } from "./desktopPlatform";
import { readServerJson } from "./resourceAccess";
import { isDesktopEdition } from "./shell";
import { isPlainObject, readStored, writeStored } from "./storage";

export const ASSET_SERVER_KEY = "velmora.asset-server.v1";
export const PRIMARY_SERVER = `https://${__VELMORA_PRIMARY_SERVER__}`;
export const CATALOGUE_SERVER = `https://${__VELMORA_CATALOGUE_SERVER__}`;
export const defaultAssetServer = `${PRIMARY_SERVER}/velmora/catalog`;
const UNLISTED_SEGMENT = "pilot-3f9c2a71b0de";

// Older builds pointed at these; they all mean the default server today.
const DEFAULT_ALIASES = new Set([
  `${PRIMARY_SERVER}/velmora/${UNLISTED_SEGMENT}`,
  `${CATALOGUE_SERVER}/velmora/catalog`,
  `${CATALOGUE_SERVER}/velmora/${UNLISTED_SEGMENT}`,
]);

const PLAIN_NAME = /^[A-Za-z0-9][A-Za-z0-9_.-]{0,159}$/;
const LOOPBACK = new Set(["127.0.0.1", "[::1]", "localhost"]);

export type AddressCheck = { ok: true; address: string } | { ok: false; error: string };

export function normalizeServerAddress(text: string): AddressCheck {
  const trimmed = text.trim();
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return { ok: false, error: "Введите полный HTTPS-адрес сервера." };
  }
  const loopback = LOOPBACK.has(url.hostname);
  if (!(url.protocol === "https:" || (url.protocol === "http:" && loopback))) {
    return { ok: false, error: "Для сервера нужен адрес HTTPS." };
  }
  if (url.username || url.password || trimmed.includes("?") || trimmed.includes("#")) {
    return { ok: false, error: "Укажите адрес каталога без логина, параметров и фрагмента." };
  }
  const path = url.pathname.replace(/^\//, "").replace(/\/+$/, "");
  if (path !== "" && !path.split("/").every((segment) => PLAIN_NAME.test(segment))) {
    return {
      ok: false,
      error: "В пути к каталогу используйте латинские буквы, цифры, точки, дефисы и подчёркивания.",
    };
  }
  return { ok: true, address: path === "" ? url.origin : `${url.origin}/${path}` };
}

/** Reads a stored address: null means the local game files. */
export function readAssetServer(raw: string | null): string | null {
  if (raw === null || DEFAULT_ALIASES.has(raw)) return defaultAssetServer;
  if (raw === "") return null;
  const checked = normalizeServerAddress(raw);
  return checked.ok ? checked.address : defaultAssetServer;
}

export function storedAssetServer(): string | null {
  if (!isDesktopEdition()) return `${location.origin}/velmora/catalog`;
  return readAssetServer(readStored(ASSET_SERVER_KEY));
}

export function storeAssetServer(address: string | null): boolean {
  return writeStored(ASSET_SERVER_KEY, address ?? "");
}

export const INCOMPATIBLE_SERVER_TEXT = "Сервер вернул несовместимый формат ресурсов.";

/** Succeeds when the server answers its status file with a format this program reads. */
export async function checkServerStatus(address: string): Promise<void> {
  const status = await readServerJson(address, "v1/status.json", "status");
  if (!isPlainObject(status) || status.version !== 1) throw new Error(INCOMPATIBLE_SERVER_TEXT);
}

/** The error for a local-file request that cannot be served in this context. */
export function localSourceError(context: { clientOnly: boolean }): string {
  return context.clientOnly
    ? "Укажите адрес сервера в настройках источника 3D."
    : `Локальный архив CS2 доступен в приложении ${DESKTOP_PLATFORM}.`;
}
