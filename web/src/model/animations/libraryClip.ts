// A clip of the game's agent animation library as the library lists it, and the equipment it
// needs in the agent's hands.

export interface LibraryClip {
  id: string;
  path: string;
  label: string;
  group: string;
  category: string;
  gear?: string;
  secondarySkeletons?: string[];
  weaponDefinitionIndexes?: number[];
  additive?: boolean;
  oneFrame?: boolean;
}

export type WeaponFamily = "knife" | "pistol" | "rifle";

export type Equipment =
  | { kind: "bomb" }
  | { kind: "specific"; definitions: number[] }
  | { kind: "family"; family: WeaponFamily }
  | { kind: "empty" };

const FAMILIES: readonly string[] = ["knife", "pistol", "rifle"];
export const C4_DEFINITION = 49;

const isStringList = (value: unknown): value is string[] => Array.isArray(value) && value.every((entry) => typeof entry === "string");
const isIndexList = (value: unknown): value is number[] => Array.isArray(value) && value.every((entry) => Number.isInteger(entry) && entry >= 0);

/** The valid clips of a library answer, in its order; anything malformed is left out. */
export function readLibraryClips(answer: unknown): LibraryClip[] {
  const clips = (answer as { clips?: unknown } | null)?.clips;
  if (!Array.isArray(clips)) return [];
  const valid: LibraryClip[] = [];
  for (const raw of clips as Record<string, unknown>[]) {
    if (!raw || typeof raw !== "object") continue;
    const { id, path, label, group, category } = raw;
    if (typeof id !== "string" || typeof path !== "string" || typeof label !== "string" || typeof group !== "string" || typeof category !== "string") continue;
    const clip: LibraryClip = { id, path, label, group, category };
    if (typeof raw.gear === "string") clip.gear = raw.gear;
    if (isStringList(raw.secondarySkeletons)) clip.secondarySkeletons = raw.secondarySkeletons;
    if (isIndexList(raw.weaponDefinitionIndexes)) clip.weaponDefinitionIndexes = raw.weaponDefinitionIndexes;
    if (typeof raw.additive === "boolean") clip.additive = raw.additive;
    if (typeof raw.oneFrame === "boolean") clip.oneFrame = raw.oneFrame;
    valid.push(clip);
  }
  return valid;
}

// "c4" as a whole path segment: after the start, "/" or "_", before "/", "_", "." or the end.
const C4_SEGMENT = /(?:^|[/_])c4(?=[/_.]|$)/;

export function clipEquipment(clip: LibraryClip): Equipment {
  const definitions = clip.weaponDefinitionIndexes ?? [];
  if (
    C4_SEGMENT.test(clip.path.toLowerCase()) ||
    (clip.secondarySkeletons ?? []).some((path) => path.toLowerCase().endsWith("/c4.vnmskel")) ||
    definitions.includes(C4_DEFINITION)
  ) {
    return { kind: "bomb" };
  }
  if (definitions.length > 0) return { kind: "specific", definitions: [...definitions] };
  const family = clip.gear ?? clip.category;
  if (FAMILIES.includes(family)) return { kind: "family", family: family as WeaponFamily };
  return { kind: "empty" };
}

/** Equipment read from stored data: anything that is not one of the four forms counts as none. */
export function readEquipment(value: unknown): Equipment | undefined {
  if (!value || typeof value !== "object") return undefined;
  const raw = value as Record<string, unknown>;
  switch (raw.kind) {
    case "bomb":
    case "empty":
      return { kind: raw.kind };
    case "specific":
      return isIndexList(raw.definitions) ? { kind: "specific", definitions: [...raw.definitions] } : undefined;
    case "family":
      return typeof raw.family === "string" && FAMILIES.includes(raw.family) ? { kind: "family", family: raw.family as WeaponFamily } : undefined;
    default:
      return undefined;
  }
}

/** The weapon family of a held item: the Zeus and pistols, knives, rifles and mid-tier guns. */
export function weaponFamily(item: { defindex?: number; category?: string } | null | undefined): WeaponFamily | null {
  if (!item) return null;
  if (item.defindex === 31 || item.category === "pistols") return "pistol";
  if (item.category === "knives") return "knife";
  if (item.category === "rifles" || item.category === "mid") return "rifle";
  return null;
}

/** Whether the held weapon (none: empty hands) fits the clip's equipment. */
export function fitsEquipment(equipment: Equipment, held: number | null | undefined, family: WeaponFamily | null): boolean {
  const definition = held ?? null;
  switch (equipment.kind) {
    case "bomb":
      return definition === C4_DEFINITION;
    case "specific":
      return definition !== null && equipment.definitions.includes(definition);
    case "family":
      return definition !== null && family === equipment.family;
    case "empty":
      return definition === null;
  }
}

export interface PickCandidate {
  id: string;
  defindex?: number;
  category?: string;
}

/** What the hands hold after a clip was picked from the library. */
export type WeaponPick = { kind: "keep" } | { kind: "empty" } | { kind: "c4" } | { kind: "weapon"; id: string };

/**
 * The weapon for a clip picked from the library: the first preferred id among the fitting
 * candidates, else one of them drawn with `random` (0 ≤ value < 1), else empty hands.
 */
export function pickWeapon(
  equipment: Equipment | undefined,
  candidates: readonly PickCandidate[],
  preferred: readonly (string | null | undefined)[],
  random: () => number = Math.random,
): WeaponPick {
  if (!equipment) return { kind: "keep" };
  if (equipment.kind === "empty") return { kind: "empty" };
  if (equipment.kind === "bomb") return { kind: "c4" };
  const fitting = candidates.filter((item) => item.defindex !== undefined && fitsEquipment(equipment, item.defindex, weaponFamily(item)));
  for (const id of preferred) {
    if (id && fitting.some((item) => item.id === id)) return { kind: "weapon", id };
  }
  if (fitting.length === 0) return { kind: "empty" };
  const index = Math.min(fitting.length - 1, Math.floor(random() * fitting.length));
  return { kind: "weapon", id: fitting[index].id };
}
