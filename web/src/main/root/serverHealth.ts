// Whether the resource server in use answers: drives the server-unavailable notice and the
// start-up sequence. A failure belongs to one server and is dropped when the server changes.
import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { checkServerStatus } from "../../shared";

export type ServerFailureKind = "connection" | "catalogue" | "asset";
export type ServerFailure = { server: string; kind: ServerFailureKind } | null;

export interface ServerHealth {
  failure: ServerFailureKind | null;
  check: () => Promise<boolean>;
  markUnavailable: (kind?: ServerFailureKind) => void;
  dismiss: () => void;
}

export interface HealthTracker {
  setServer(server: string | null): void;
  check(): Promise<boolean>;
  markUnavailable(kind?: ServerFailureKind): void;
  dismiss(): void;
  failure(): ServerFailureKind | null;
  subscribe(listener: () => void): () => void;
}

export function createHealthTracker(checkStatus: (server: string) => Promise<unknown> = checkServerStatus): HealthTracker {
  let server: string | null = null;
  let failure: ServerFailure = null;
  let running: { server: string; answer: Promise<boolean> } | null = null;
  const listeners = new Set<() => void>();
  const setFailure = (next: ServerFailure) => {
    if (next === failure) return;
    failure = next;
    for (const listener of listeners) listener();
  };

  const tracker: HealthTracker = {
    setServer(next) {
      if (next === server) return;
      server = next;
      running = null;
      setFailure(null);
      if (next) void tracker.check();
    },
    check() {
      const checked = server;
      if (!checked) return Promise.resolve(true);
      if (running?.server === checked) return running.answer;
      const mine: { server: string; answer: Promise<boolean> } = { server: checked, answer: Promise.resolve(true) };
      mine.answer = checkStatus(checked).then(
        () => true,
        () => false,
      ).then((ok) => {
        // Only the latest check for the server still in use may change the state.
        if (running !== mine) return ok;
        running = null;
        if (ok) {
          if (failure?.kind === "connection") setFailure(null);
        } else {
          setFailure({ server: checked, kind: "connection" });
        }
        return ok;
      });
      running = mine;
      return mine.answer;
    },
    markUnavailable(kind = "connection") {
      if (!server) return;
      if (failure?.server === server && failure.kind === "connection") return;
      setFailure({ server, kind });
    },
    dismiss() {
      setFailure(null);
    },
    failure() {
      return failure && failure.server === server ? failure.kind : null;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  return tracker;
}

export function useServerHealth(server: string | null, checkStatus?: (server: string) => Promise<unknown>): ServerHealth {
  const [tracker] = useState(() => createHealthTracker(checkStatus));
  useEffect(() => tracker.setServer(server), [tracker, server]);
  const failure = useSyncExternalStore(tracker.subscribe, tracker.failure, tracker.failure);
  const check = useCallback(() => tracker.check(), [tracker]);
  const markUnavailable = useCallback((kind?: ServerFailureKind) => tracker.markUnavailable(kind), [tracker]);
  const dismiss = useCallback(() => tracker.dismiss(), [tracker]);
  // Until the effect hands the server over, a failure of the previous one is not shown.
  return { failure: server ? failure : null, check, markUnavailable, dismiss };
}

/** The notice heading for a failure kind. */
export function serverFailureHeading(kind: ServerFailureKind): [string, string] {
  if (kind === "connection") return ["Сервер недоступен", "Server unavailable"];
  if (kind === "catalogue") return ["Каталог сервера недоступен", "Server catalogue unavailable"];
  return ["Ресурс сервера недоступен", "Server asset unavailable"];
}
