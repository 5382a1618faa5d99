import { useEffect, useRef, useState } from "react";
import type { PickText } from "./language";
import { invoke, isDesktopEdition } from "./shell";

export type CatalogueStatus = "loading" | "ready" | "error";

export interface StartupInputs {
  server: string | null;
  checkServer: (server: string) => Promise<unknown>;
  markServerUnavailable: () => void;
  catalogueStatus: () => CatalogueStatus;
  /** Calls the listener after every change of the catalogue status; gives back its removal. */
  catalogueChanged: (listener: () => void) => () => void;
  pickText: PickText;
}

export const SOURCE_CHECK_LIMIT_MS = 6500;
const CATALOGUE_LIMIT_MS = 1200;

/** Thrown inside the sequence when the page went away; ends it without finishing. */
class Abandoned extends Error {}

/** Settles as soon as the catalogue has left "loading", the limit has passed or the page goes away. */
function catalogueSettled(inputs: StartupInputs, signal?: AbortSignal): Promise<void> {
  if (inputs.catalogueStatus() !== "loading" || signal?.aborted) return Promise.resolve();
  return new Promise<void>((resolve, reject) => {
    const stop = () => {
      clearTimeout(timer);
      stopListening();
      signal?.removeEventListener("abort", finish);
    };
    const finish = () => {
      stop();
      resolve();
    };
    const timer = setTimeout(finish, CATALOGUE_LIMIT_MS);
    const stopListening = inputs.catalogueChanged(() => {
      try {
        if (inputs.catalogueStatus() !== "loading") finish();
      } catch (error) {
        stop();
        reject(error);
      }
    });
    signal?.addEventListener("abort", finish, { once: true });
  });
}

/**
 * Drives the start-up window while the main page prepares, then hands over to the main window.
 * "finish_startup" is sent on every path that is not abandoned, so the window never stays hidden.
 */
export async function runStartupSequence(inputs: StartupInputs, signal?: AbortSignal): Promise<void> {
  const { server, pickText } = inputs;
  const alive = () => {
    if (signal?.aborted) throw new Abandoned();
  };
  const progress = async (value: number, message: string) => {
    alive();
    await invoke("startup_progress", { progress: value, message }).catch(() => {});
  };
  try {
    await progress(25, server ? pickText("Проверяем соединение", "Checking the connection") : pickText("Проверяем файлы CS2", "Checking CS2 files"));
    const check = server
      ? inputs.checkServer(server).then(() => true, () => true)
      : invoke("steam_assets").then(() => true, () => true);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<boolean>((resolve) => {
      timer = setTimeout(() => resolve(false), SOURCE_CHECK_LIMIT_MS);
    });
    const answered = await Promise.race([check, timeout]);
    clearTimeout(timer);
    alive();
    if (!answered) inputs.markServerUnavailable();

    await progress(76, pickText("Загружаем каталог", "Loading the catalogue"));
    await catalogueSettled(inputs, signal);

    // The start-up window has its last report once this call is answered; the hand-over follows at once.
    await progress(100, pickText("Всё готово", "Ready to go"));
    alive();
    await invoke("finish_startup");
  } catch (error) {
    if (error instanceof Abandoned) throw error;
    await invoke("finish_startup").catch(() => {});
  }
}

let startedThisPage = false;

/** The ready flag of the main page: true at once in the browser, after the hand-over on the desktop. */
export function useStartupSequence(inputs: StartupInputs): boolean {
  const desktop = isDesktopEdition();
  const [ready, setReady] = useState(!desktop);
  const latest = useRef(inputs);
  latest.current = inputs;

  useEffect(() => {
    if (!desktop || startedThisPage) return;
    startedThisPage = true;
    const current = latest.current;
    // Runs once per page life, so only leaving the page (not a re-mount) stops it.
    const leaving = new AbortController();
    window.addEventListener("pagehide", () => leaving.abort(), { once: true });
    runStartupSequence(
      {
        ...current,
        catalogueStatus: () => latest.current.catalogueStatus(),
        catalogueChanged: (listener) => latest.current.catalogueChanged(listener),
        pickText: (ru, en) => latest.current.pickText(ru, en),
      },
      leaving.signal,
    ).then(
      () => setReady(true),
      () => {},
    );
  }, [desktop]);
  return ready;
}
