// Keeps the profile session fresh while the page lives and, in the browser edition, confirms a
// connection the desktop program started: its connect page arrives with "#connect=<token>".
import { useEffect, useState } from "react";
import { DESKTOP_PLATFORM, isDesktopEdition, useText } from "../../shared";
import { isPlainObject } from "../../shared/storage";
import { PanelDialog } from "../export/PanelDialog";
import { connectTokenOf, identityRequest, isProfileId, refreshProfileSession, storeProfile } from "./identity";

export const SESSION_REFRESH_MS = 45_000;

type Connection =
  | { state: "previewing" }
  | { state: "previewed"; profileId: string }
  | { state: "connecting"; profileId: string }
  | { state: "failed"; profileId: string | null; message: string }
  | { state: "connected" };

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

function useSessionRefresh(active: boolean) {
  useEffect(() => {
    if (!active) return;
    const refresh = () => void refreshProfileSession().catch(() => undefined);
    refresh();
    const timer = setInterval(refresh, SESSION_REFRESH_MS);
    window.addEventListener("online", refresh);
    window.addEventListener("focus", refresh);
    return () => {
      clearInterval(timer);
      window.removeEventListener("online", refresh);
      window.removeEventListener("focus", refresh);
    };
  }, [active]);
}

/** The connect token of the page address, taken at load and on every fragment change. */
function useConnectToken(): [string | null, () => void] {
  const [token, setToken] = useState<string | null>(() => (isDesktopEdition() ? null : connectTokenOf(location.hash)));
  useEffect(() => {
    if (isDesktopEdition()) return;
    const take = () => {
      const taken = connectTokenOf(location.hash);
      if (taken === null) return;
      // The token leaves the address without a new history entry.
      history.replaceState(history.state, "", location.pathname + location.search);
      setToken(taken);
    };
    take();
    window.addEventListener("hashchange", take);
    return () => window.removeEventListener("hashchange", take);
  }, []);
  return [token, () => setToken(null)];
}

export function ConnectBrowserDialog({ ready, active }: { ready: boolean; active: boolean }) {
  useSessionRefresh(active);
  const [token, forgetToken] = useConnectToken();
  return ready && token !== null ? <ConnectionDialog key={token} token={token} onClose={forgetToken} /> : null;
}

function ConnectionDialog({ token, onClose }: { token: string; onClose: () => void }) {
  const text = useText();
  const [connection, setConnection] = useState<Connection>({ state: "previewing" });

  useEffect(() => {
    let current = true;
    (async () => {
      await refreshProfileSession();
      const answer = await identityRequest("preview", token);
      const profileId = isPlainObject(answer) ? answer.profileId : undefined;
      if (!isProfileId(profileId)) throw new Error("Invalid profile response.");
      return profileId;
    })().then(
      (profileId) => current && setConnection({ state: "previewed", profileId }),
      (error: unknown) => current && setConnection({ state: "failed", profileId: null, message: errorText(error) }),
    );
    return () => {
      current = false;
    };
  }, [token]);

  const connect = async (profileId: string) => {
    setConnection({ state: "connecting", profileId });
    try {
      storeProfile(await identityRequest("connect", token));
      setConnection({ state: "connected" });
    } catch (error) {
      setConnection({ state: "failed", profileId, message: errorText(error) });
    }
  };

  if (connection.state === "connected")
    return (
      <PanelDialog title={text("Профиль подключён", "Profile connected")} onClose={onClose} className="connect-browser-dialog">
        <p>{text("Сайт и приложение теперь используют один ID.", "The website and app now use the same ID.")}</p>
        <button type="button" className="primary-button" onClick={onClose}>
          {text("Готово", "Done")}
        </button>
      </PanelDialog>
    );

  const profileId = connection.state === "previewing" ? null : connection.profileId;
  const running = connection.state === "connecting";
  return (
    <PanelDialog title={text(`Подключить браузер к ${DESKTOP_PLATFORM}`, `Connect browser to ${DESKTOP_PLATFORM}`)} onClose={onClose} busy={running} className="connect-browser-dialog">
      <p>
        {text(
          "Подключите этот браузер к вашему профилю в Velmora. Ваши комплекты останутся на месте.",
          "Connect this browser to your Velmora profile. Your saved loadouts will stay in place.",
        )}
      </p>
      {profileId ? (
        <p className="profile-card-id">
          <span>{text("ID профиля", "Profile ID")}</span> <code>{profileId}</code>
        </p>
      ) : null}
      {connection.state === "failed" ? <p role="alert">{connection.message}</p> : null}
      <button
        type="button"
        className="primary-button"
        disabled={connection.state !== "previewed"}
        onClick={() => profileId && void connect(profileId)}
      >
        {running ? text("Подключение…", "Connecting…") : text("Подключить этот браузер", "Connect this browser")}
      </button>
    </PanelDialog>
  );
}
