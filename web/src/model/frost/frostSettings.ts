// The frost settings a surface or a charm slot stores: normalised from anything, never throwing.
import { isFiniteNumber, isPlainObject } from "../../shared/storage";

export type FrostStyle = "thin" | "crystal";
export type FrostMaskMode = "noise" | "directional" | "radial" | "paint" | "full";
export type FrostDirection = "auto" | "x" | "y" | "z";

export interface FrostStroke {
  surface: string;
  u: number;
  v: number;
  radius: number;
  erase: boolean;
}

export interface FrostMask {
  mode: FrostMaskMode;
  progress: number;
  softness: number;
  noiseSize: number;
  direction: FrostDirection;
  reverse: boolean;
  origin: [number, number, number];
}

export interface FrostSettings {
  enabled: boolean;
  style: FrostStyle;
  amount: number;
  edges: number;
  grain: number;
  relief: number;
  gloss: number;
  tint: string;
  seed: number;
  strokes: FrostStroke[];
  mask: FrostMask;
}

/** The shader's stamp array has this many entries; older stamps give way to newer ones. */
export const MAX_FROST_STROKES = 24;

const MASK_MODES: readonly FrostMaskMode[] = ["noise", "directional", "radial", "paint", "full"];
const DIRECTIONS: readonly FrostDirection[] = ["auto", "x", "y", "z"];

export function newFrostSettings(): FrostSettings {
  return {
    enabled: false, style: "thin", amount: 0.35, edges: 0.7, grain: 0.45, relief: 0.35, gloss: 0.45, tint: "#d5e7f7", seed: 0, strokes: [],
    mask: { mode: "noise", progress: 0.5, softness: 0.12, noiseSize: 0.55, direction: "auto", reverse: false, origin: [0.5, 0.5, 0.5] },
  };
}

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));
const ranged = (value: unknown, min: number, max: number, fallback: number) => (isFiniteNumber(value) ? clamp(value, min, max) : fallback);
const round4 = (value: number) => Math.round(value * 10_000) / 10_000;

export function normalizeFrostStroke(value: unknown): FrostStroke | null {
  if (!isPlainObject(value)) return null;
  const { surface, u, v } = value;
  if (typeof surface !== "string" || surface.length > 160) return null;
  if (!isFiniteNumber(u) || !isFiniteNumber(v) || Math.abs(u) > 64 || Math.abs(v) > 64) return null;
  return { surface, u: round4(u), v: round4(v), radius: ranged(value.radius, 0.006, 0.16, 0.035), erase: value.erase === true };
}

function normalizeMask(value: unknown): FrostMask {
  const mask = isPlainObject(value) ? value : {};
  const origin = Array.isArray(mask.origin) && mask.origin.length === 3 ? mask.origin : [0.5, 0.5, 0.5];
  return {
    mode: MASK_MODES.includes(mask.mode as FrostMaskMode) ? (mask.mode as FrostMaskMode) : "full",
    progress: ranged(mask.progress, 0, 1, 1),
    softness: ranged(mask.softness, 0, 1, 0.12),
    noiseSize: ranged(mask.noiseSize, 0, 1, 0.55),
    direction: DIRECTIONS.includes(mask.direction as FrostDirection) ? (mask.direction as FrostDirection) : "auto",
    reverse: mask.reverse === true,
    origin: origin.map((entry: unknown) => ranged(entry, 0, 1, 0.5)) as [number, number, number],
  };
}

export function normalizeFrostSettings(value: unknown): FrostSettings {
  const stored = isPlainObject(value) ? value : {};
  const fresh = newFrostSettings();
  const strokes = (Array.isArray(stored.strokes) ? stored.strokes : []).map(normalizeFrostStroke).filter((stroke) => stroke !== null);
  return {
    enabled: stored.enabled === true,
    style: stored.style === "thin" ? "thin" : "crystal",
    amount: ranged(stored.amount, 0, 1, fresh.amount),
    edges: ranged(stored.edges, 0, 1, fresh.edges),
    grain: ranged(stored.grain, 0, 1, fresh.grain),
    relief: ranged(stored.relief, 0, 1, fresh.relief),
    gloss: ranged(stored.gloss, 0, 1, fresh.gloss),
    tint: typeof stored.tint === "string" && /^#[0-9a-f]{6}$/i.test(stored.tint) ? stored.tint : fresh.tint,
    seed: Math.round(ranged(stored.seed, 0, 9999, 0)),
    strokes: strokes.slice(-MAX_FROST_STROKES),
    mask: normalizeMask(stored.mask),
  };
}

/** Adds one brush stamp, keeping the newest ones the shader can hold. */
export function addFrostStroke(settings: FrostSettings, stroke: FrostStroke): FrostSettings {
  return { ...settings, strokes: [...settings.strokes, stroke].slice(-MAX_FROST_STROKES) };
}
