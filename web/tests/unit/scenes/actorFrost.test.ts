import { describe, expect, it } from "vitest";
import { normalizeAccessoryRecord } from "../../../src/model/accessories/record";
import { frostActive, setFrostOf, strokeFrost } from "../../../src/model/frost/frostRecord";
import { actorFrostRecords, actorFrostSurfaces, actorSurfaceRecord, withSurfaceRecord, type ActorSurface } from "../../../src/main/scenes/actorCosmetics";
import { actorAssetKey } from "../../../src/main/scenes/preparedActors";
import { SCENES_KEY } from "../../../src/model/scenes/sceneDocument";
import { readScenes, sceneOperations } from "../../../src/main/scenes/sceneStore";
import { FakeStorage } from "../loadouts/fakeStorage";
import { actor, clip, loadout, scene } from "./sceneFixtures";

const source = { server: null, clientOnly: false };
const stamp = { surface: "agent_body", u: 0.25, v: 0.75, radius: 0.035, erase: false };
const gloves = { itemId: "glove-1", name: "Driver Gloves", finish: { seed: 1, float: 0.2 } };
const charmed = normalizeAccessoryRecord({ charms: [{ id: "keychain-1" }] });

/** The actor's loadout after one stamp on a surface (a charm slot when given). */
function painted(surface: ActorSurface, base = loadout({ gloves, shoulderPet: "pet-1" }), slot?: number) {
  const record = actorSurfaceRecord(base, surface);
  return withSurfaceRecord(base, surface, setFrostOf(record, { surface, slot }, strokeFrost(undefined, stamp)));
}

describe("frost on scene actors", () => {
  it("offers the agent, then weapon, gloves and shoulder pet the loadout has", () => {
    const names = new Map([["pet-1", "Chicken"]]);
    expect(actorFrostSurfaces(loadout(), names).map((entry) => entry.kind)).toEqual(["agent", "weapon"]);
    expect(actorFrostSurfaces(loadout({ weapon: null, gloves, shoulderPet: "pet-1" }), names).map((entry) => [entry.kind, entry.name])).toEqual([
      ["agent", "Agent One"], ["gloves", "Driver Gloves"], ["pet", "Chicken"],
    ]);
  });

  it.each([
    ["agent", (next: ReturnType<typeof painted>) => next.agentCosmetics],
    ["weapon", (next: ReturnType<typeof painted>) => next.weapon?.cosmetics],
    ["gloves", (next: ReturnType<typeof painted>) => next.gloves?.cosmetics],
    ["pet", (next: ReturnType<typeof painted>) => next.petCosmetics],
  ] as const)("writes a %s stroke into that surface's record of the actor's copy", (surface, recordOf) => {
    const next = painted(surface);
    expect(recordOf(next)?.frost).toMatchObject({ enabled: true, strokes: [stamp] });
    expect(frostActive(actorFrostRecords(next))).toBe(true);
  });

  it("leaves a loadout without the painted surface unchanged", () => {
    const bare = loadout({ weapon: null });
    for (const surface of ["weapon", "gloves", "pet"] as const) expect(painted(surface, bare)).toBe(bare);
  });

  it("keeps the prepared model through frost, on the actor and on a charm", () => {
    const base = actor([clip("a", 0, 2)]);
    const key = actorAssetKey(base, source);
    expect(actorAssetKey({ ...base, loadout: painted("agent", base.loadout) }, source)).toBe(key);
    const withCharm = { ...base, loadout: withSurfaceRecord(base.loadout, "weapon", charmed) };
    const charmKey = actorAssetKey(withCharm, source);
    expect(charmKey).not.toBe(key);
    expect(actorAssetKey({ ...withCharm, loadout: painted("weapon", withCharm.loadout, 0) }, source)).toBe(charmKey);
  });
});

describe("stored scene frost", () => {
  it("comes back as it was saved", () => {
    const storage = new FakeStorage();
    const first = actor([clip("a", 0, 2)]);
    const saved = scene([{ ...first, loadout: painted("weapon", withSurfaceRecord(first.loadout, "weapon", charmed), 0) }]);
    sceneOperations(storage, () => {}).save(saved);
    expect(readScenes(storage)).toEqual([saved]);
  });

  it("is normalised on reading, never a reason to drop the scene", () => {
    const storage = new FakeStorage();
    const first = actor([clip("a", 0, 2)]);
    const badFrost = { enabled: "yes", tint: "red", amount: 7, strokes: [{ surface: "x", u: 99, v: 0 }, { ...stamp, u: 0.123456 }, 5] };
    const stored = scene([{ ...first, loadout: { ...first.loadout, agentCosmetics: { frost: badFrost } as never, petCosmetics: "junk" as never } }]);
    storage.setItem(SCENES_KEY, JSON.stringify([stored]));
    const [read] = readScenes(storage);
    expect(read.actors[0].loadout.agentCosmetics?.frost).toMatchObject({ enabled: false, tint: "#d5e7f7", amount: 1, strokes: [{ ...stamp, u: 0.1235 }] });
    expect(read.actors[0].loadout.petCosmetics).toEqual({ stickers: [], charms: [] });
    expect(read.actors[0].loadout.weapon).toEqual(first.loadout.weapon);
  });
});
