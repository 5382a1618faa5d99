// What the page asks once at start: whether it runs as a client only, and on the desktop whether
// the owner dashboard is on, with the usage heartbeat while the page lives.
import { useEffect, useState } from "react";
import { invoke, isClientOnly, isDesktopEdition } from "../../shared";

export const HEARTBEAT_MS = 45_000;

export function useDesktopStart(): { clientOnly: boolean; ownerEnabled: boolean } {
  const [clientOnly, setClientOnly] = useState(false);
  const [ownerEnabled, setOwnerEnabled] = useState(false);
  useEffect(() => {
    isClientOnly().then(setClientOnly, () => setClientOnly(false));
    if (!isDesktopEdition()) return;
    invoke("velmora_owner_enabled").then(setOwnerEnabled, () => {});
    const beat = () => void invoke("velmora_stats_heartbeat").catch(() => {});
    beat();
    const timer = setInterval(beat, HEARTBEAT_MS);
    return () => clearInterval(timer);
  }, []);
  return { clientOnly, ownerEnabled };
}
