// Loads a statistics view when it is shown and every 15 s after; loads never overlap (a reload asked
// for meanwhile runs once the running one ends), and answers that arrive after the view is gone are
// dropped by the loader through `alive`.
import { useCallback, useEffect, useRef } from "react";
import { POLL_MS } from "./dashboardModel";

export function usePolling(load: (alive: () => boolean) => Promise<void>, active: boolean, key: unknown): () => void {
  const latest = useRef(load);
  latest.current = load;
  const state = useRef({ running: false, again: false, alive: false, timer: 0 as ReturnType<typeof setInterval> | 0 });

  const run = useCallback(() => {
    const current = state.current;
    if (!current.alive) return;
    if (current.running) {
      current.again = true;
      return;
    }
    current.running = true;
    latest
      .current(() => current.alive)
      .catch(() => undefined)
      .finally(() => {
        current.running = false;
        if (current.again && current.alive) {
          current.again = false;
          run();
        }
      });
  }, []);

  const restart = useCallback(() => {
    const current = state.current;
    if (current.timer) clearInterval(current.timer);
    current.timer = setInterval(run, POLL_MS);
    run();
  }, [run]);

  useEffect(() => {
    if (!active) return;
    const current = state.current;
    current.alive = true;
    restart();
    return () => {
      current.alive = false;
      current.again = false;
      if (current.timer) clearInterval(current.timer);
      current.timer = 0;
    };
  }, [active, key, restart]);

  return restart;
}
