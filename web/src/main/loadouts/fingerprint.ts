// The content identity of a loadout: what it wears and plays, not what it is called.
import { normalizeAccessoryRecord, SLOT_COUNT, type AccessoryRecord } from "../../model/accessories/record";
import { canonicalJson } from "./canonicalJson";
import type { AgentLoadout, LoadoutItem, UnsavedLoadout } from "../../model/loadouts/loadoutRecord";
import { normalizeName } from "./loadoutNames";

const slots = <T,>(list: readonly (T | null)[]) => Array.from({ length: SLOT_COUNT }, (_, index) => list[index] ?? null);

/** The accessory normaliser with an empty name tag dropped and exactly five slots of each kind. */
export function normalizeLoadoutAccessories(value: unknown): AccessoryRecord {
  const record = normalizeAccessoryRecord(value);
  if (record.nameTag !== undefined && record.nameTag.trim() === "") delete record.nameTag;
  return { ...record, stickers: slots(record.stickers), charms: slots(record.charms) };
}

export function normalizeLoadoutItem(item: LoadoutItem | null | undefined) {
  if (!item) return null;
  return { itemId: item.itemId, finish: item.finish, cosmetics: normalizeLoadoutAccessories(item.cosmetics) };
}

export function loadoutFingerprint(loadout: UnsavedLoadout): string {
  return canonicalJson({
    agentId: loadout.agentId,
    weapon: normalizeLoadoutItem(loadout.weapon),
    gloves: normalizeLoadoutItem(loadout.gloves),
    animation: { source: loadout.animation.source, clip: loadout.animation.clip, loop: loadout.animation.loop },
    shoulderPet: loadout.shoulderPet ? loadout.shoulderPet : undefined,
    agentCosmetics: normalizeLoadoutAccessories(loadout.agentCosmetics),
    petCosmetics: normalizeLoadoutAccessories(loadout.petCosmetics),
  });
}

/** Saved loadouts the unsaved one would collide with: same name first, then same content. */
export function matchingLoadouts(saved: readonly AgentLoadout[], unsaved: UnsavedLoadout, wantedName: string): AgentLoadout[] {
  const name = normalizeName(wantedName);
  const byName = saved.filter((loadout) => normalizeName(loadout.name) === name);
  const fingerprint = loadoutFingerprint(unsaved);
  const byContent = saved.filter((loadout) => !byName.includes(loadout) && loadoutFingerprint(loadout) === fingerprint);
  return [...byName, ...byContent];
}
