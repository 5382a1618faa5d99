// The studio profile in the settings page: its id, the link state between browser and desktop, and
// the connect and disconnect actions.
import { useCallback, useEffect, useRef, useState } from "react";
import { DESKTOP_PLATFORM, isDesktopEdition, useText } from "../../shared";
import {
  PROFILE_CHANGED_EVENT, PROFILE_KEY, cachedProfile, connectBrowser, identityRequest, refreshProfileSession, storeProfile, type Profile,
} from "../share/identity";

const CONNECT_WAIT_MS = 300_000;
const CONNECT_POLL_MS = 4_000;
const COPIED_MS = 1_800;

const CONNECT_LABEL = ["Подключить браузер", "Connect browser"] as const;
const REFRESH_LABEL = ["Обновить", "Refresh"] as const;
const DISCONNECT_LABELS: Record<"desktop" | "browser", readonly [string, string]> = {
  desktop: ["Отключить браузеры", "Disconnect browsers"],
  browser: ["Отключить браузер", "Disconnect browser"],
};

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function ProfileCard() {
  const text = useText();
  const desktop = isDesktopEdition();
  const disconnectLabel = desktop ? DISCONNECT_LABELS.desktop : DISCONNECT_LABELS.browser;
  const [profile, setProfile] = useState<Profile | null>(cachedProfile);
  const [running, setRunning] = useState(false);
  const [failed, setFailed] = useState(false);
  // The failed action's name goes with its cause, and every failure is a new alert: a second
  // failure of the same kind would otherwise leave the card exactly as it was.
  const [error, setError] = useState<{ action: readonly [string, string] | null; cause: string; serial: number } | null>(null);
  const failures = useRef(0);
  const [waiting, setWaiting] = useState(false);
  const [copied, setCopied] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    const follow = () => setProfile(cachedProfile());
    const fromOtherTab = (event: StorageEvent) => {
      if (event.key === PROFILE_KEY || event.key === null) follow();
    };
    window.addEventListener(PROFILE_CHANGED_EVENT, follow);
    window.addEventListener("storage", fromOtherTab);
    return () => {
      mounted.current = false;
      window.removeEventListener(PROFILE_CHANGED_EVENT, follow);
      window.removeEventListener("storage", fromOtherTab);
    };
  }, []);

  const act = useCallback(async (action: () => Promise<unknown>, name: readonly [string, string] | null = null) => {
    setRunning(true);
    setError(null);
    try {
      await action();
      if (mounted.current) setFailed(false);
    } catch (caught) {
      if (!mounted.current) return;
      setFailed(true);
      failures.current += 1;
      setError({ action: name, cause: errorText(caught), serial: failures.current });
    } finally {
      if (mounted.current) setRunning(false);
    }
  }, []);

  useEffect(() => {
    void act(refreshProfileSession);
  }, [act]);

  // After "Connect browser": the session is refreshed every 4 s until the profile is linked or 5 minutes pass.
  useEffect(() => {
    if (!waiting || profile?.linked) {
      if (profile?.linked) setWaiting(false);
      return;
    }
    const poll = setInterval(() => void refreshProfileSession().catch(() => undefined), CONNECT_POLL_MS);
    const end = setTimeout(() => setWaiting(false), CONNECT_WAIT_MS);
    return () => {
      clearInterval(poll);
      clearTimeout(end);
    };
  }, [waiting, profile?.linked]);

  const copyId = async () => {
    if (!profile) return;
    try {
      await navigator.clipboard.writeText(profile.profileId);
      setCopied(true);
      setTimeout(() => mounted.current && setCopied(false), COPIED_MS);
    } catch {
      // The id stays visible to copy by hand.
    }
  };

  const status = running
    ? text("Подключение…", "Connecting…")
    : failed
      ? text("Нет связи. Сохранённый профиль останется на устройстве.", "Offline. Your saved profile stays on this device.")
      : profile?.linked
        ? text(`Браузер и ${DESKTOP_PLATFORM} подключены.`, `Browser and ${DESKTOP_PLATFORM} connected.`)
        : waiting
          ? text("Подтвердите подключение в открывшемся браузере.", "Confirm the connection in your browser.")
          : text("Устройства ещё не связаны.", "Devices are not linked yet.");

  return (
    <section className="settings-card profile-card">
      <h2>{text("Ваш профиль", "Your profile")}</h2>
      <p>{text(`Один ID для сайта и приложения ${DESKTOP_PLATFORM}. Без логина и пароля.`, `One ID for the website and ${DESKTOP_PLATFORM} app. No login or password.`)}</p>
      {profile ? (
        <p className="profile-card-id">
          <span>{text("ID профиля", "Profile ID")}</span> <code>{profile.profileId}</code>{" "}
          <button type="button" onClick={copyId}>
            {copied ? "✓" : text("Скопировать ID", "Copy ID")}
          </button>
        </p>
      ) : null}
      <p role="status">{status}</p>
      {error ? (
        <p key={error.serial} role="alert">
          {error.action ? `${text(...error.action)}: ${error.cause}` : error.cause}
        </p>
      ) : null}
      <div className="profile-card-actions">
        {desktop ? (
          <button
            type="button"
            disabled={running}
            onClick={() =>
              void act(async () => {
                await connectBrowser();
                setWaiting(true);
              }, CONNECT_LABEL)
            }
          >
            {text(...CONNECT_LABEL)}
          </button>
        ) : null}
        <button type="button" disabled={running} onClick={() => void act(refreshProfileSession, REFRESH_LABEL)}>
          {text(...REFRESH_LABEL)}
        </button>
        {profile?.linked ? (
          <button
            type="button"
            disabled={running}
            onClick={() =>
              void act(async () => {
                storeProfile(await identityRequest("disconnect"));
                setWaiting(false);
              }, disconnectLabel)
            }
          >
            {text(...disconnectLabel)}
          </button>
        ) : null}
      </div>
      {!desktop && !profile?.linked ? (
        <p>{text(`Откройте Настройки → Ваш профиль → Подключить браузер в приложении ${DESKTOP_PLATFORM}.`, `In the ${DESKTOP_PLATFORM} app, open Settings → Your profile → Connect browser.`)}</p>
      ) : null}
      <p className="settings-note">
        {text(
          `Избранное хранится на каждом устройстве отдельно. Передавайте комплект в приложение ${DESKTOP_PLATFORM} кнопкой экспорта. Привязка не открывает доступ к панели автора.`,
          `Favorites stay on each device. Use Export to send a loadout to the ${DESKTOP_PLATFORM} app. Linking does not grant access to the creator dashboard.`,
        )}
      </p>
    </section>
  );
}
