import { describe, expect, it } from "vitest";
import { C4_ITEM, C4_ITEM_ID } from "../../../src/model/animations/idleClips";
import type { CatalogItem } from "../../../src/model/catalog/items";
import { EMPTY_HANDS, heldItem, playAnimation, setAnimationLoop, weaponInHandId, withDefaultAnimation } from "../../../src/main/root/animationState";
import type { StudioState } from "../../../src/main/root/openItem";

const item = (id: string, defindex: number, category: CatalogItem["category"]): CatalogItem => ({ id, name: id, originalName: id, category, defindex, paintindex: 0 });
const ak = item("ak", 7, "rifles");
const karambit = item("karambit", 507, "knives");
const bayonet = item("bayonet", 500, "knives");
const weapons = [ak, karambit, bayonet];
const start: StudioState = {
  studioId: "agent-1", gloveId: null, weaponId: "ak", weaponOverride: null, lastWeaponId: null, glovesExplicit: false,
  copyId: null, loadoutId: null, animation: null, playback: null, shoulderPets: {}, rebuild: 0,
};
const knifeClip = { source: "library" as const, clip: "clip-k", label: "knife idle", loop: false, equipment: { kind: "family" as const, family: "knife" as const } };

describe("playing an animation", () => {
  it("moves a fitting weapon into the hands for a library clip, preferring the chosen one", () => {
    const random = () => 0.99;
    const played = playAnimation(start, knifeClip, true, { agentWeapons: weapons, random });
    expect(played).toMatchObject({ animation: knifeClip, weaponOverride: "bayonet", playback: { clip: "clip-k", source: "library", loop: false, serial: 1 } });
    expect(weaponInHandId(played)).toBe("bayonet");
    const preferred = playAnimation({ ...start, weaponId: "karambit" }, knifeClip, true, { agentWeapons: weapons, random });
    expect(preferred.weaponOverride).toBe("karambit");
  });

  it.each([
    [{ kind: "bomb" as const }, C4_ITEM_ID, C4_ITEM_ID],
    [{ kind: "empty" as const }, EMPTY_HANDS, null],
    [undefined, null, "ak"],
  ])("equipment %j sets the override %j (in hand: %j)", (equipment, override, inHand) => {
    const played = playAnimation(start, { source: "library", clip: "clip-x", label: "x", loop: true, ...(equipment ? { equipment } : {}) }, true, { agentWeapons: weapons });
    expect(played.weaponOverride).toBe(override);
    expect(weaponInHandId(played)).toBe(inHand);
  });

  it("keeps the choice on stop but clears the override, and counts serials on", () => {
    const played = playAnimation(start, knifeClip, true, { agentWeapons: weapons });
    const stopped = playAnimation(played, null, false, { agentWeapons: weapons });
    expect(stopped).toMatchObject({ animation: knifeClip, weaponOverride: null, playback: { clip: null, source: "preset", loop: true, serial: 2 } });
    const again = playAnimation(stopped, knifeClip, false, { agentWeapons: weapons });
    expect(again).toMatchObject({ weaponOverride: null, playback: { clip: "clip-k", serial: 3 } });
  });

  it("changes the loop of the animation and of a request with a clip", () => {
    const looped = setAnimationLoop(playAnimation(start, knifeClip, false, { agentWeapons: weapons }), true, ak);
    expect(looped).toMatchObject({ animation: { clip: "clip-k", loop: true }, playback: { loop: true, serial: 1 } });
    const fresh = setAnimationLoop(start, false, ak);
    expect(fresh).toMatchObject({ animation: { clip: "clip-284dc3154a942c3d", loop: false }, playback: null });
  });

  it("starts the default clip of the weapon with serial 1", () => {
    expect(withDefaultAnimation(start, ak).playback).toEqual({ clip: "clip-284dc3154a942c3d", source: "library", loop: true, serial: 1 });
    expect(withDefaultAnimation(start, null).playback?.clip).toBe("clip-1d4b90235f3da3b3");
  });

  it("resolves the C4 id to the C4 item", () => {
    expect(heldItem(C4_ITEM_ID, new Map(), () => false)).toBe(C4_ITEM);
    expect(heldItem("ak", new Map([["ak", ak]]), () => true)).toBe(ak);
    expect(heldItem("ak", new Map([["ak", ak]]), () => false)).toBeNull();
  });
});
