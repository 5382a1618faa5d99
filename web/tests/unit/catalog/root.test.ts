import { describe, expect, it } from "vitest";
import { DEFAULT_ITEM, type CatalogItem } from "../../../src/model/catalog/items";
import { openItem, type OpenContext, type StudioState } from "../../../src/main/root/openItem";
import { welcomeVisible, type WelcomeGate } from "../../../src/main/root/welcome";

const rifle: CatalogItem = { id: "skin-r", name: "AK-47", originalName: "AK-47 | X", category: "rifles", defindex: 7, paintindex: 1 };
const gloves: CatalogItem = { id: "skin-g", name: "Sport Gloves", originalName: "★ Sport Gloves | X", category: "gloves", defindex: 5030, paintindex: 2 };
const agent = (id: string): CatalogItem => ({ id, name: id, originalName: `${id} | Team`, category: "agents", localProp: true });
const slab: CatalogItem = { id: "sticker_slab-1", name: "Slab", originalName: "Slab", category: "stickers" };
const crate: CatalogItem = { id: "crate-1", name: "Case", originalName: "Case", category: "cases" };

const start: StudioState = {
  studioId: DEFAULT_ITEM.id, gloveId: null, weaponId: null, weaponOverride: null, lastWeaponId: null, glovesExplicit: false,
  copyId: null, loadoutId: "loadout", animation: null, playback: null, shoulderPets: {}, rebuild: 0,
};
const context = (current: CatalogItem, extra: Partial<OpenContext> = {}): OpenContext => ({
  current, page: "catalog", preview: { stack: [], returnPage: "catalog" }, isAgentWeapon: () => true, ...extra,
});

describe("opening items", () => {
  it("arms an agent with the rifle opened just before, and keeps a running animation between agents", () => {
    const afterRifle = openItem(start, rifle, context(DEFAULT_ITEM));
    expect(afterRifle).toMatchObject({ kind: "inspect", page: "inspect", studio: { studioId: "skin-r", lastWeaponId: "skin-r", loadoutId: null } });
    const first = openItem({ ...afterRifle.studio, gloveId: "skin-g" }, agent("agent-1"), context(rifle));
    expect(first.studio).toMatchObject({ weaponId: "skin-r", gloveId: "skin-g", lastWeaponId: null, rebuild: 1 });
    const running = { ...first.studio, animation: { source: "preset" as const, clip: "wave", label: "Wave", loop: true } };
    const second = openItem(running, agent("agent-2"), context(agent("agent-1")));
    expect(second.studio).toMatchObject({ animation: { clip: "wave" }, weaponId: null, gloveId: null, rebuild: 1 });
  });

  it("keeps explicitly chosen gloves for an unarmed agent", () => {
    const chosen = openItem(start, gloves, context(DEFAULT_ITEM)).studio;
    expect(chosen).toMatchObject({ gloveId: "skin-g", glovesExplicit: true, lastWeaponId: null });
    expect(openItem(chosen, agent("agent-1"), context(gloves)).studio).toMatchObject({ gloveId: "skin-g", weaponId: null, glovesExplicit: false });
  });

  it("opens items without a model on the item page and stacks them there", () => {
    const fromFavorites = openItem(start, crate, context(DEFAULT_ITEM, { page: "favorites" }));
    expect(fromFavorites).toMatchObject({ kind: "preview", page: "preview", preview: { stack: [crate], returnPage: "favorites" } });
    const stacked = openItem(start, slab, context(DEFAULT_ITEM, { page: "preview", preview: { stack: [crate], returnPage: "favorites" } }));
    expect(stacked).toMatchObject({ preview: { stack: [crate, slab], returnPage: "favorites" } });
    expect(openItem(start, slab, context(DEFAULT_ITEM, { page: "scene" }))).toMatchObject({ preview: { returnPage: "catalog" } });
  });
});

describe("welcome gating", () => {
  const ready: WelcomeGate = { mode: "auto", seen: false, started: true, catalogueReady: true, serverFailureShown: false, blockingDialogOpen: false, updateOffered: false, expanded: false };
  it.each([
    [{}, true], [{ seen: true }, false], [{ started: false }, false], [{ catalogueReady: false }, false], [{ serverFailureShown: true }, false],
    [{ mode: "manual", seen: true, started: false }, true], [{ mode: "manual", blockingDialogOpen: true }, false], [{ updateOffered: true }, false],
    [{ expanded: true, mode: "manual" }, false], [{ mode: "closed" }, false],
  ])("%j shows: %s", (change, shown) => {
    expect(welcomeVisible({ ...ready, ...(change as Partial<WelcomeGate>) })).toBe(shown);
  });
});
