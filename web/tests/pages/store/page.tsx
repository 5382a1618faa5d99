// Test page for the browser resource store, the cache panel and the server catalogue: the store
// runs on the browser's real IndexedDB; the hash picks what is rendered.
import { createRoot } from "react-dom/client";
import { setResourceStore } from "../../../src/shared/resourceAccess";
import * as store from "../../../src/shared/resourceStore";
import { isComponentsIndex, narrowCatalogue, useServerCatalogue } from "../../../src/main/root/serverCatalogue";
import { prepareCatalog } from "../../../src/model/catalog/items";
import { ModelSourceSettings } from "../../../src/main/settings/ModelSourceSettings";
import { OfflineCacheSettings } from "../../../src/main/settings/OfflineCacheSettings";
import { useState } from "react";
import type { CatalogItem } from "../../../src/model/catalog/items";

setResourceStore(store.browserResourceStore);

const ITEMS: CatalogItem[] = [
  { id: "ak-redline", name: "AK-47", originalName: "AK-47 | Redline", category: "rifles", defindex: 7, paintindex: 282 },
  { id: "ak-vanilla", name: "AK-47", originalName: "AK-47", category: "rifles", defindex: 7, paintindex: 0 },
  { id: "m4-howl", name: "M4A4", originalName: "M4A4 | Howl", category: "rifles", defindex: 16, paintindex: 309 },
];

function CatalogueProbe() {
  const { items, status, error } = useServerCatalogue(`${location.origin}/velmora/catalog`, ITEMS);
  return (
    <output id="catalogue" data-status={status}>
      {status === "error" ? error : items.map((item) => item.id).join(",")}
    </output>
  );
}

// The model source form as the root holds it: the choice is state, every change is recorded.
function SourceProbe() {
  const [server, setServer] = useState<string | null>(null);
  const record = (name: string) => ((window as unknown as { __sourceEvents: string[] }).__sourceEvents ??= []).push(name);
  return (
    <ModelSourceSettings
      server={server}
      clientOnly={false}
      onChange={(next) => {
        record(`change:${next}`);
        setServer(next);
        return next !== null;
      }}
      onLocalChange={() => record("local")}
      onServerRefresh={() => record("refresh")}
    />
  );
}

const capacityEvents: number[] = [];
window.addEventListener(store.CAPACITY_EVENT, () => capacityEvents.push(Date.now()));
Object.assign(window, { __store: { ...store, capacityEvents }, __narrowing: { isComponentsIndex, narrowCatalogue, prepareCatalog } });

const root = createRoot(document.getElementById("root")!);
if (location.hash === "#cache") root.render(<OfflineCacheSettings />);
if (location.hash === "#catalogue") root.render(<CatalogueProbe />);
if (location.hash === "#source") root.render(<SourceProbe />);
