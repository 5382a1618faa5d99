// Reading and writing the frost of a surface's record or of one of its charm slots.
import { setCharmSlot, type AccessoryRecord } from "../accessories/record";
import { addFrostStroke, newFrostSettings, type FrostSettings, type FrostStroke } from "./frostSettings";

export type FrostSurface = "weapon" | "gloves" | "agent" | "pet" | "item";

/** The accessory records of the surfaces a view shows, each carrying its frost. */
export type FrostRecords = Partial<Record<FrostSurface, AccessoryRecord>>;

export function frostActive(records: FrostRecords): boolean {
  return Object.values(records).some((record) => !!record && (record.frost?.enabled === true || record.charms.some((charm) => charm?.frost?.enabled === true)));
}

export interface FrostTarget {
  surface: FrostSurface;
  slot?: number;
}

export interface FrostOption {
  target: FrostTarget;
  label: string;
}

export function frostOf(record: AccessoryRecord, slot?: number): FrostSettings | undefined {
  return slot === undefined ? record.frost : record.charms[slot]?.frost ?? undefined;
}

/** The record with the target's frost set, or removed with null; a missing charm leaves it unchanged. */
export function setFrostOf(record: AccessoryRecord, target: FrostTarget, settings: FrostSettings | null): AccessoryRecord {
  if (target.slot === undefined) {
    const { frost: _old, ...rest } = record;
    return settings ? { ...rest, frost: settings } : rest;
  }
  const charm = record.charms[target.slot];
  if (!charm) return record;
  const { frost: _old, ...rest } = charm;
  return setCharmSlot(record, target.slot, settings ? { ...rest, frost: settings } : rest);
}

/** A brush stamp, or an origin that switches the mask to radial; either turns frost on. */
export function strokeFrost(settings: FrostSettings | undefined, stroke: FrostStroke | { origin: [number, number, number] }): FrostSettings {
  const base = settings ?? newFrostSettings();
  if ("origin" in stroke) return { ...base, enabled: true, mask: { ...base.mask, mode: "radial", origin: stroke.origin } };
  return { ...addFrostStroke(base, stroke), enabled: true };
}

export function frostTargets(surface: FrostSurface, label: string, record: AccessoryRecord, names: ReadonlyMap<string, string>): FrostOption[] {
  const options: FrostOption[] = [{ target: { surface }, label }];
  record.charms.forEach((charm, slot) => {
    if (charm) options.push({ target: { surface, slot }, label: `${label} / ${slot + 1}. ${names.get(charm.id) ?? charm.id}` });
  });
  return options;
}
