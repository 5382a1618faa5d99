// The accessory records inside an actor's own loadout copy, one per surface. The scene's frost reads
// and writes them there; the saved loadout the actor came from is never touched.
import { emptyAccessoryRecord, normalizeAccessoryRecord, type AccessoryRecord } from "../../model/accessories/record";
import type { FrostRecords } from "../../model/frost/frostRecord";
import type { AgentLoadout, LoadoutItem } from "../../model/loadouts/loadoutRecord";
import type { FrostSurfaceOption } from "../studio/frostScope";

export type ActorSurface = "agent" | "weapon" | "gloves" | "pet";

// Records as read, normalised once per stored object so that frost settings keep their identity
// from frame to frame (the frost materials push settings only when their object changes).
const normalized = new WeakMap<object, AccessoryRecord>();

function recordOf(value: unknown): AccessoryRecord | undefined {
  if (value === undefined) return undefined;
  if (typeof value !== "object" || value === null) return normalizeAccessoryRecord(value);
  let record = normalized.get(value);
  if (!record) {
    record = normalizeAccessoryRecord(value);
    normalized.set(value, record);
  }
  return record;
}

const storedRecord = (loadout: AgentLoadout, surface: ActorSurface): unknown => {
  switch (surface) {
    case "agent":
      return loadout.agentCosmetics;
    case "pet":
      return loadout.petCosmetics;
    default:
      return loadout[surface]?.cosmetics;
  }
};

/** The surfaces an actor shows, in the order the frost section offers them. */
export function actorFrostSurfaces(loadout: AgentLoadout, names: ReadonlyMap<string, string>): FrostSurfaceOption[] {
  const surfaces: FrostSurfaceOption[] = [{ kind: "agent", itemId: loadout.agentId, name: loadout.agentName }];
  if (loadout.weapon) surfaces.push({ kind: "weapon", itemId: loadout.weapon.itemId, name: loadout.weapon.name });
  if (loadout.gloves) surfaces.push({ kind: "gloves", itemId: loadout.gloves.itemId, name: loadout.gloves.name });
  if (loadout.shoulderPet) surfaces.push({ kind: "pet", itemId: loadout.shoulderPet, name: names.get(loadout.shoulderPet) ?? loadout.shoulderPet });
  return surfaces;
}

export function actorSurfaceRecord(loadout: AgentLoadout, surface: ActorSurface): AccessoryRecord {
  return recordOf(storedRecord(loadout, surface)) ?? emptyAccessoryRecord();
}

/** The records the actor's frost layer paints with, by surface. */
export function actorFrostRecords(loadout: AgentLoadout): FrostRecords {
  const records: FrostRecords = {};
  for (const surface of ["agent", "weapon", "gloves", "pet"] as const) {
    const record = recordOf(storedRecord(loadout, surface));
    if (record) records[surface] = record;
  }
  return records;
}

/** The loadout with one surface's record replaced; a surface the loadout lacks leaves it unchanged. */
export function withSurfaceRecord(loadout: AgentLoadout, surface: ActorSurface, record: AccessoryRecord): AgentLoadout {
  switch (surface) {
    case "agent":
      return { ...loadout, agentCosmetics: record };
    case "pet":
      return loadout.shoulderPet ? { ...loadout, petCosmetics: record } : loadout;
    default: {
      const item = loadout[surface];
      return item ? { ...loadout, [surface]: { ...item, cosmetics: record } satisfies LoadoutItem } : loadout;
    }
  }
}

/** A stored loadout copy with each of its accessory records normalised (frost included). */
export function normalizeLoadoutCosmetics(loadout: AgentLoadout): AgentLoadout {
  const copy: AgentLoadout = { ...loadout };
  if (copy.agentCosmetics !== undefined) copy.agentCosmetics = normalizeAccessoryRecord(copy.agentCosmetics);
  if (copy.petCosmetics !== undefined) copy.petCosmetics = normalizeAccessoryRecord(copy.petCosmetics);
  for (const surface of ["weapon", "gloves"] as const) {
    const item = copy[surface];
    if (item && item.cosmetics !== undefined) copy[surface] = { ...item, cosmetics: normalizeAccessoryRecord(item.cosmetics) };
  }
  return copy;
}
