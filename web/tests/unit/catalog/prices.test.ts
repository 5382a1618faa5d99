import { describe, expect, it } from "vitest";
import type { CatalogItem } from "../../../src/model/catalog/items";
import { EMPTY_SNAPSHOT_TEXT, INVALID_SNAPSHOT_TEXT, lookupPrice, priceLabelText, readSnapshot } from "../../../src/main/catalog/prices";

const knife: CatalogItem = {
  id: "skin-1", name: "Karambit", subtitle: "Doppler · Phase 2", originalName: "★ Karambit | Doppler · Phase 2", category: "knives",
  defindex: 507, paintindex: 419, minFloat: 0, maxFloat: 0.08,
};
const rifle: CatalogItem = { id: "skin-2", name: "AK-47", subtitle: "Redline", originalName: "AK-47 | Redline", category: "rifles", defindex: 7, paintindex: 282, minFloat: 0.1, maxFloat: 0.7 };

const snapshot = readSnapshot({
  version: 1,
  updatedAt: 1_700_000_000,
  prices: {
    "★ Karambit | Doppler (Factory New)\tPhase 2": [900, 80000, 7],
    "★ Karambit": [700, 60000, 30],
    "AK-47 | Redline (Minimal Wear)": [20, 1800, 7],
    "AK-47 | Redline (Field-Tested)": [12, 1000, 30],
    "AK-47 | Redline (Well-Worn)": [11, 1100, 14],
    "StatTrak™ AK-47 | Redline (Field-Tested)": [30, 2600, 7],
    "broken": [1, -1, 7],
  },
});

describe("market prices", () => {
  it("refuses damaged snapshots and skips bad entries one by one", () => {
    expect(snapshot.prices.has("broken")).toBe(false);
    expect(snapshot.prices.has("AK-47 | Redline (Well-Worn)")).toBe(false);
    expect(() => readSnapshot({ version: 1, updatedAt: 5, prices: { a: [1, 1, 14] } })).toThrow(EMPTY_SNAPSHOT_TEXT);
    for (const bad of [null, [], { version: 2, updatedAt: 5, prices: {} }, { version: 1, updatedAt: 1.5, prices: {} }, { version: 1, updatedAt: 8_640_000_000_001, prices: {} }, { version: 1, updatedAt: 5, prices: [] }]) {
      expect(() => readSnapshot(bad)).toThrow(INVALID_SNAPSHOT_TEXT);
    }
  });

  it("looks up Doppler phases under the wear name with a tab and the phase", () => {
    expect(lookupPrice(snapshot, knife, "en", 0.01)).toEqual({ amount: 900, days: 7, from: false });
    expect(lookupPrice(snapshot, knife, "ru", 0.01)?.amount).toBe(80000);
    expect(lookupPrice(snapshot, knife, "en", 0.2)).toBeNull();
  });

  it("prices knives without finish by the bare name and never rifles without finish", () => {
    expect(lookupPrice(snapshot, { ...knife, subtitle: undefined, originalName: "★ Karambit", paintindex: 0 }, "en")).toEqual({ amount: 700, days: 30, from: false });
    expect(lookupPrice(snapshot, { ...rifle, paintindex: 0 }, "en")).toBeNull();
    expect(lookupPrice(snapshot, { ...rifle, id: "base_weapon-x" }, "en")).toBeNull();
  });

  it("quotes the lowest grade in range as a 'from' price, and variants by name", () => {
    expect(lookupPrice(snapshot, rifle, "en")).toEqual({ amount: 12, days: 30, from: true });
    expect(lookupPrice(snapshot, rifle, "en", 0.2, "stattrak")).toEqual({ amount: 30, days: 7, from: false });
    expect(lookupPrice(snapshot, rifle, "en", 0.2, "souvenir")).toBeNull();
    expect(priceLabelText({ amount: 12, days: 30, from: true }, "en")).toBe("from $12");
    expect(priceLabelText({ amount: 12.5, days: 7, from: false }, "en")).toBe("≈ $12.50");
    expect(priceLabelText(null, "en")).toBeNull();
  });

  it.each([
    [1480.5, "en", "≈ $1,480.50"],
    [1480, "en", "≈ $1,480"],
    [0.05, "en", "≈ $0.05"],
    [99.999, "en", "≈ $100"],
    [1480.5, "ru", "≈ 1\u00a0480,50\u00a0₽"],
  ] as const)("shows %s in %s as money, cents with both digits", (amount, language, shown) => {
    expect(priceLabelText({ amount, days: 7, from: false }, language)).toBe(shown);
  });
});
