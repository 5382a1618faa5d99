// Where a weapon's StatTrak module and name tag sit, from the per-definition table in game units.
import { Quaternion, Vector3 } from "three";
import table from "./counterPlacements.json";

export type CounterKind = "stattrak" | "nametag";
export type BodyVariant = "legacy" | "modern";
type Pair = number[][];

const rows = table.rows as Record<string, Partial<Record<string, Pair>>>;
const INCH = 0.0254;
// Maps the game's axes (x forward, z up) onto the viewer's.
const AXES = new Quaternion(-0.5, -0.5, -0.5, 0.5);
const AXES_INVERSE = AXES.clone().invert();

export function hasCounterMount(definition: number | undefined): boolean {
  return definition !== undefined && rows[String(definition)]?.stattrak !== undefined;
}

/** Knives (definitions from 500) carry the engraved knife module. */
export const carriesKnifeModule = (definition: number) => definition >= 500;

export function counterPlacement(definition: number, variant: BodyVariant, kind: CounterKind): { position: Vector3; rotation: Quaternion } | null {
  const row = rows[String(definition)];
  if (!row) return null;
  const pair = (variant === "legacy" ? row[`${kind}_legacy`] : undefined) ?? row[kind];
  if (!pair) return null;
  const [[x, y, z], [qx, qy, qz, qw]] = pair;
  const position = new Vector3(y, z, x).multiplyScalar(INCH);
  const rotation = AXES.clone().multiply(new Quaternion(qx, qy, qz, qw)).multiply(AXES_INVERSE);
  return { position, rotation };
}

/** The six digits the display shows. */
export function counterDigits(count: number): string {
  const shown = Number.isFinite(count) ? Math.round(Math.min(999_999, Math.max(0, count))) : 0;
  return String(shown).padStart(6, "0");
}
