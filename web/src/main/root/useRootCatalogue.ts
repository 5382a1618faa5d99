// The catalogue the pages show and where its models come from: the local catalogue narrowed to
// what the resource server in use delivers, the server's health and the start-up sequence.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { storeAssetServer, storedAssetServer, useStartupSequence, useText, type ServerContext } from "../../shared";
import { releaseKeptModels } from "../../viewer/inspect/keptModels";
import { indexById, useCatalogSource } from "../catalog/catalogSource";
import { deriveLists } from "./derived";
import { agentLibraryPath, hasServerAgentWeapon, hasServerGloves, useServerCatalogue } from "./serverCatalogue";
import { useServerHealth } from "./serverHealth";

export type RootCatalogue = ReturnType<typeof useRootCatalogue>;

export function useRootCatalogue(clientOnly: boolean) {
  const text = useText();
  const [server, setServer] = useState<string | null>(() => storedAssetServer());
  const [localSource, setLocalSource] = useState(0);
  const localCatalog = useCatalogSource();
  const serverCatalogue = useServerCatalogue(server, localCatalog.items);
  const health = useServerHealth(server);
  const components = serverCatalogue.data;
  // The catalogue the pages show: the local one narrowed to what the server in use delivers.
  const { byId: localById, status: localStatus, retry: retryLocal } = localCatalog;
  const { items: shownItems, status: serverStatus, retry: retryServer } = serverCatalogue;
  const byId = useMemo(() => (server ? indexById(shownItems) : localById), [server, shownItems, localById]);
  const retryCatalogue = useCallback(() => {
    retryLocal();
    retryServer();
  }, [retryLocal, retryServer]);
  const catalogStatus = [localStatus, serverStatus].includes("error") ? "error" : [localStatus, serverStatus].includes("loading") ? "loading" : "ready";
  const catalog = { items: shownItems, byId, status: catalogStatus, retry: retryCatalogue } as const;

  const catalogueStatus = useRef(catalog.status);
  catalogueStatus.current = catalog.status;
  const catalogueListeners = useRef(new Set<() => void>());
  useEffect(() => {
    for (const listener of [...catalogueListeners.current]) listener();
  }, [catalog.status]);
  const started = useStartupSequence({
    server,
    checkServer: health.check,
    markServerUnavailable: () => health.markUnavailable("connection"),
    catalogueStatus: () => catalogueStatus.current,
    catalogueChanged: (listener) => {
      catalogueListeners.current.add(listener);
      return () => catalogueListeners.current.delete(listener);
    },
    pickText: text,
  });

  const { markUnavailable } = health;
  useEffect(() => {
    if (serverCatalogue.status === "error") markUnavailable("catalogue");
  }, [serverCatalogue.status, markUnavailable]);

  const lists = useMemo(() => {
    const derived = deriveLists(catalog.items);
    if (!server || !components) return derived;
    return {
      ...derived,
      agentWeapons: derived.agentWeapons.filter((item) => hasServerAgentWeapon(item, components)),
      gloves: derived.gloves.filter((item) => hasServerGloves(item, components)),
    };
  }, [catalog.items, server, components]);
  const library = server && components ? agentLibraryPath(components) : undefined;
  const source: ServerContext = useMemo(() => ({ server, clientOnly, ...(library ? { library } : {}) }), [server, clientOnly, library]);

  // The model source chosen in the settings; choosing the local files again reloads them, and no
  // model the studio kept from before is shown again.
  const changeSource = useCallback((next: string | null) => {
    const stored = storeAssetServer(next);
    releaseKeptModels();
    if (next === null) setLocalSource((count) => count + 1);
    setServer(next);
    return stored;
  }, []);
  const localChanged = useCallback(() => {
    releaseKeptModels();
    setLocalSource((count) => count + 1);
  }, []);
  const { dismiss: dismissServerFailure, check: checkServer } = health;
  const { retry: retryServerCatalogue } = serverCatalogue;
  const serverRefreshed = useCallback(() => {
    dismissServerFailure();
    retryServerCatalogue();
  }, [dismissServerFailure, retryServerCatalogue]);
  const serverAssetFailed = useCallback(() => {
    markUnavailable("asset");
    void checkServer();
  }, [markUnavailable, checkServer]);

  return {
    server, setServer, localSource, source, components, catalog, localById, localStatus, lists, health, started,
    changeSource, localChanged, serverRefreshed, serverAssetFailed,
  };
}
