// The anonymous studio profile shared by a browser and the desktop program: identity requests
// (through the back end on the desktop, to the studio service in the browser), the stored profile
// and the connect flow.
import { fetchFromServer } from "../../shared/resourceAccess";
import { invoke, isDesktopEdition } from "../../shared/shell";
import { isPlainObject, parseStoredJson, readStored, writeStored } from "../../shared/storage";

export type IdentityAction = "session" | "link" | "connect" | "disconnect" | "preview";

export interface Profile {
  profileId: string;
  linked: boolean;
  browsers: number;
  platform: "windows" | "browser";
  [field: string]: unknown;
}

export const PROFILE_KEY = "velmora.profile.v1";
export const BROWSER_CREDENTIAL_KEY = "velmora.browser-credential.v1";
export const PROFILE_CHANGED_EVENT = "velmora-profile-changed";
const APP_VERSION = "0.7.40";
const REQUEST_TIMEOUT_MS = 15_000;
const HEX64 = /^[0-9a-f]{64}$/;
const PROFILE_ID = /^[0-9a-f-]{36}$/;

export const isProfileId = (value: unknown): value is string => typeof value === "string" && PROFILE_ID.test(value);

export function isProfile(value: unknown): value is Profile {
  return (
    isPlainObject(value) &&
    isProfileId(value.profileId) &&
    typeof value.linked === "boolean" &&
    typeof value.browsers === "number" &&
    Number.isInteger(value.browsers) &&
    value.browsers >= 0 &&
    (value.platform === "windows" || value.platform === "browser")
  );
}

/** The browser's device credential: 64 lower-case hexadecimal digits, made once from 32 random bytes. */
export function browserCredential(): string {
  const stored = readStored(BROWSER_CREDENTIAL_KEY);
  if (stored !== null && HEX64.test(stored)) return stored;
  const bytes = crypto.getRandomValues(new Uint8Array(32));
  const credential = [...bytes].map((byte) => byte.toString(16).padStart(2, "0")).join("");
  writeStored(BROWSER_CREDENTIAL_KEY, credential);
  return credential;
}

let pageSessionId: string | null = null;
const browserSessionId = () => (pageSessionId ??= crypto.randomUUID());

async function studioIdentity(action: IdentityAction, token?: string): Promise<unknown> {
  const body: Record<string, unknown> = { credential: browserCredential() };
  if (action === "session") Object.assign(body, { platform: "browser", sessionId: browserSessionId(), version: APP_VERSION });
  if (token !== undefined) body.token = token;
  const response = await fetchFromServer(`/velmora/studio-api/identity/${action}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  });
  const answer: unknown = await response.json().catch(() => null);
  if (!response.ok) {
    const text = isPlainObject(answer) && typeof answer.error === "string" ? answer.error : "";
    throw new Error(text || "Could not connect this profile. Try again.");
  }
  return answer;
}

/** One identity call: the back end's "profile_request" on the desktop, the studio service in the browser. */
export function identityRequest(action: IdentityAction, token?: string): Promise<unknown> {
  if (isDesktopEdition()) return invoke("profile_request", { action });
  return studioIdentity(action, token);
}

export function cachedProfile(): Profile | null {
  const value = parseStoredJson(readStored(PROFILE_KEY));
  return isProfile(value) ? value : null;
}

export function storeProfile(answer: unknown): Profile {
  if (!isProfile(answer)) throw new Error("Invalid profile response.");
  writeStored(PROFILE_KEY, JSON.stringify(answer));
  globalThis.dispatchEvent?.(new Event(PROFILE_CHANGED_EVENT));
  return answer;
}

let sessionRequest: Promise<Profile> | null = null;

/** The current profile from a "session" request; callers at the same time share one request. */
export function refreshProfileSession(): Promise<Profile> {
  sessionRequest ??= identityRequest("session")
    .then(storeProfile)
    .finally(() => {
      sessionRequest = null;
    });
  return sessionRequest;
}

/** Desktop: asks for a one-time connection token and opens the studio's connect page with it. */
export async function connectBrowser(): Promise<void> {
  await refreshProfileSession();
  const answer = await identityRequest("link");
  const token = isPlainObject(answer) ? answer.token : undefined;
  if (typeof token !== "string" || !HEX64.test(token)) throw new Error("Invalid connection link.");
  await invoke("open_profile_browser", { token });
}

/** The connect token a browser page address carries in its fragment, or null. */
export function connectTokenOf(hash: string): string | null {
  const match = /^#connect=([0-9a-f]{64})$/.exec(hash);
  return match ? match[1] : null;
}
