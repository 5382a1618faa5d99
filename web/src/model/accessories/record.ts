// The accessory record of one surface: stickers, charms, a StatTrak count, a name tag and frost.
// Every stored or received record passes through `normalizeAccessoryRecord`, which never throws.
import { isFiniteNumber, isPlainObject } from "../../shared/storage";
import { normalizeFrostSettings, type FrostSettings } from "../frost/frostSettings";
import { normalizePlacement, type Placement } from "./placementRecord";

export interface StickerSlot {
  id: string;
  rotation: number;
  scale: number;
  wear: number;
  placement?: Placement;
}

export interface CharmSlot {
  id: string;
  placement?: Placement;
  scale?: number;
  frost?: FrostSettings;
}

export interface AccessoryRecord {
  stickers: (StickerSlot | null)[];
  charms: (CharmSlot | null)[];
  statTrak?: number;
  nameTag?: string;
  frost?: FrostSettings;
}

export const SLOT_COUNT = 5;
export const NAME_TAG_LIMIT = 20;
export const STAT_TRAK_MAX = 999_999;
const STICKER_ID = /^sticker-\d+$/;
const CHARM_ID = /^keychain-\d+$/;

export const isStickerId = (id: unknown): id is string => typeof id === "string" && STICKER_ID.test(id);
export const isCharmId = (id: unknown): id is string => typeof id === "string" && CHARM_ID.test(id);

export function emptyAccessoryRecord(): AccessoryRecord {
  return { stickers: [], charms: [] };
}

const ranged = (value: unknown, min: number, max: number, fallback: number) =>
  isFiniteNumber(value) ? Math.min(max, Math.max(min, value)) : fallback;

export function charmScale(value: unknown): number {
  return ranged(value, 0.35, 2.5, 1);
}

/** Trimmed and cut to 20 code points, never between the halves of a surrogate pair. */
export function cutNameTag(text: string): string {
  return Array.from(text.trim()).slice(0, NAME_TAG_LIMIT).join("");
}

/** Code points, as the name tag's counter shows them. */
export const nameTagLength = (text: string) => Array.from(text).length;

function normalizeSticker(value: unknown): StickerSlot | null {
  if (!isPlainObject(value) || !isStickerId(value.id)) return null;
  const sticker: StickerSlot = {
    id: value.id,
    rotation: ranged(value.rotation, -180, 180, 0),
    scale: ranged(value.scale, 0.35, 2.5, 1),
    wear: ranged(value.wear, 0, 1, 0),
  };
  const placement = normalizePlacement(value.placement);
  if (placement) sticker.placement = placement;
  return sticker;
}

export function normalizeCharm(value: unknown): CharmSlot | null {
  if (!isPlainObject(value) || !isCharmId(value.id)) return null;
  const charm: CharmSlot = { id: value.id };
  const placement = normalizePlacement(value.placement);
  if (placement) charm.placement = placement;
  const scale = charmScale(value.scale);
  if (scale !== 1) charm.scale = scale;
  if (value.frost !== undefined) charm.frost = normalizeFrostSettings(value.frost);
  return charm;
}

export function normalizeAccessoryRecord(value: unknown): AccessoryRecord {
  if (!isPlainObject(value)) return emptyAccessoryRecord();
  const stickers = Array.isArray(value.stickers) ? value.stickers.slice(0, SLOT_COUNT).map(normalizeSticker) : [];
  // Records of older builds held a single "charm"; it becomes the first slot.
  const storedCharms = Array.isArray(value.charms) ? value.charms : value.charms === undefined && value.charm !== undefined ? [value.charm] : [];
  const record: AccessoryRecord = { stickers, charms: storedCharms.slice(0, SLOT_COUNT).map(normalizeCharm) };
  if (isFiniteNumber(value.statTrak)) record.statTrak = Math.round(Math.min(STAT_TRAK_MAX, Math.max(0, value.statTrak)));
  if (typeof value.nameTag === "string") {
    const tag = cutNameTag(value.nameTag);
    if (tag !== "") record.nameTag = tag;
  }
  if (value.frost !== undefined) record.frost = normalizeFrostSettings(value.frost);
  return record;
}

export function hasAccessories(record: AccessoryRecord | null | undefined): boolean {
  if (!record) return false;
  return (
    record.stickers.some((slot) => slot !== null) ||
    record.charms.some((slot) => slot !== null) ||
    record.statTrak !== undefined ||
    (record.nameTag ?? "").trim() !== ""
  );
}

export interface AccessoryGeometry {
  stickers: (StickerSlot | null)[];
  charms: ({ id: string; placement?: Placement; scale?: number } | null)[];
  statTrak?: number;
  nameTag?: string;
}

/** What decides when the 3D accessories must be rebuilt; none without accessories. */
export function accessoryGeometry(record: AccessoryRecord): AccessoryGeometry | undefined {
  if (!hasAccessories(record)) return undefined;
  const { frost: _frost, charms, ...rest } = record;
  return {
    ...rest,
    charms: charms.map((charm) => (charm ? { id: charm.id, placement: charm.placement, scale: charm.scale } : null)),
  };
}

/** The record with one charm slot set or emptied, as a full five-slot array. */
export function setCharmSlot(record: AccessoryRecord, slot: number, charm: unknown): AccessoryRecord {
  if (!Number.isInteger(slot) || slot < 0 || slot >= SLOT_COUNT) return record;
  const charms = Array.from({ length: SLOT_COUNT }, (_, index) => record.charms[index] ?? null);
  charms[slot] = charm === null ? null : normalizeCharm(charm);
  const { charm: _legacy, ...rest } = record as AccessoryRecord & { charm?: unknown };
  return { ...rest, charms };
}

/** The record with one sticker slot set or emptied, as a full five-slot array. */
export function setStickerSlot(record: AccessoryRecord, slot: number, sticker: unknown): AccessoryRecord {
  if (!Number.isInteger(slot) || slot < 0 || slot >= SLOT_COUNT) return record;
  const stickers = Array.from({ length: SLOT_COUNT }, (_, index) => record.stickers[index] ?? null);
  stickers[slot] = sticker === null ? null : normalizeSticker(sticker);
  return { ...record, stickers };
}
