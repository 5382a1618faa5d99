// Publishes the newest valid market price snapshot to the views; reads it at activation and hourly.
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { defaultAssetServer, isDesktopEdition, readServerJson, type ResourceKind } from "../../shared";
import { MARKET_PRICES_PATH, readSnapshot, type MarketSnapshot } from "./prices";

export const PRICE_REFRESH_MS = 3_600_000;

const PriceContext = createContext<MarketSnapshot | null>(null);

export function useMarketSnapshot(): MarketSnapshot | null {
  return useContext(PriceContext);
}

function priceServer(): string {
  return isDesktopEdition() ? defaultAssetServer : `${location.origin}/velmora/catalog`;
}

export function PriceProvider({ active, children }: { active: boolean; children: ReactNode }) {
  const [snapshot, setSnapshot] = useState<MarketSnapshot | null>(null);

  useEffect(() => {
    if (!active) return;
    let live = true;
    const read = (kind: ResourceKind) => {
      readServerJson(priceServer(), MARKET_PRICES_PATH, kind)
        .then(readSnapshot)
        .then(
          (next) => {
            if (live) setSnapshot((shown) => (!shown || next.updatedAt > shown.updatedAt ? next : shown));
          },
          () => {},
        );
    };
    read("cachedcatalogue");
    read("catalogue");
    const timer = setInterval(() => read("catalogue"), PRICE_REFRESH_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [active]);

  return <PriceContext.Provider value={snapshot}>{children}</PriceContext.Provider>;
}
