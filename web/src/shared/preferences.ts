import { useCallback, useLayoutEffect, useState } from "react";
import { isFiniteNumber, isPlainObject, parseStoredJson, readStored, writeStored } from "./storage";

export type Background = "graphite" | "neutral";
export type ViewAngle = "initial" | "left" | "right" | "top";
export type Lighting = "studio" | "neutral" | "cool";
export type Theme = "dark" | "white" | "night" | "pink" | "purple";
export type InterfaceScale = 80 | 90 | 100 | 110 | 125 | 150;

export interface Preferences {
  background: Background;
  angle: ViewAngle;
  spin: boolean;
  firstPersonFov: number;
  lighting: Lighting;
  brightness: number;
  lightRotation: number;
  captureAlpha: boolean;
  bloom: number;
  theme: Theme;
  interfaceScale: InterfaceScale;
}

export const PREFERENCES_KEY = "velmora.preferences";

export const DEFAULT_PREFERENCES: Readonly<Preferences> = Object.freeze({
  background: "graphite",
  angle: "initial",
  spin: false,
  firstPersonFov: 0,
  lighting: "studio",
  brightness: 0,
  lightRotation: 0,
  captureAlpha: false,
  bloom: 100,
  theme: "dark",
  interfaceScale: 100,
});

export const BACKGROUND_CHOICES: readonly { value: Background; label: string }[] = [
  { value: "graphite", label: "Dark" },
  { value: "neutral", label: "Light" },
];

export const INTERFACE_SCALES: readonly InterfaceScale[] = [80, 90, 100, 110, 125, 150];

/** Render layer of the stage decoration, left out of captures with a transparent background. */
export const STAGE_DECORATION_LAYER = 5;

const ANGLES: readonly ViewAngle[] = ["initial", "left", "right", "top"];
const LIGHTINGS: readonly Lighting[] = ["studio", "neutral", "cool"];
const THEMES: readonly Theme[] = ["dark", "white", "night", "pink", "purple"];

function oneOf<T>(choices: readonly T[], value: unknown, fallback: T): T {
  return choices.includes(value as T) ? (value as T) : fallback;
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

function readBrightness(stored: Record<string, unknown>): number {
  if (isFiniteNumber(stored.brightnessOffset)) return clamp(stored.brightnessOffset, -100, 100);
  const legacy = stored.brightness;
  // Older versions stored a multiplier; map it onto the offset scale.
  if (isFiniteNumber(legacy) && legacy >= 0.35 && legacy <= 1.8) {
    return Math.max(-100, Math.round(100 * Math.log2(legacy)));
  }
  return 0;
}

function readBloom(value: unknown): number {
  if (isFiniteNumber(value)) return clamp(Math.round(value), 0, 100);
  if (value === false) return 0;
  return 100;
}

function readFov(value: unknown): number {
  return Number.isInteger(value) && (value as number) >= 35 && (value as number) <= 105 ? (value as number) : 0;
}

/** Reads a stored preferences value of any shape; every field falls back on its own. */
export function normalizePreferences(stored: unknown): Preferences {
  if (!isPlainObject(stored)) return { ...DEFAULT_PREFERENCES };
  return {
    background: oneOf<Background>(["graphite", "neutral"], stored.background, "graphite"),
    angle: oneOf(ANGLES, stored.angle, "initial"),
    spin: stored.spin === true,
    firstPersonFov: readFov(stored.firstPersonFov),
    lighting: oneOf(LIGHTINGS, stored.lighting, "studio"),
    brightness: readBrightness(stored),
    lightRotation: isFiniteNumber(stored.lightRotation) ? clamp(Math.round(stored.lightRotation), -180, 180) : 0,
    captureAlpha: typeof stored.captureAlpha === "boolean" ? stored.captureAlpha : false,
    bloom: readBloom(stored.bloom),
    theme: oneOf(THEMES, stored.theme, "dark"),
    interfaceScale: oneOf(INTERFACE_SCALES, stored.interfaceScale, 100),
  };
}

export function readPreferences(raw: string | null = readStored(PREFERENCES_KEY)): Preferences {
  return normalizePreferences(parseStoredJson(raw));
}

export function writePreferences(preferences: Preferences): boolean {
  return writeStored(PREFERENCES_KEY, JSON.stringify({ ...preferences, brightnessOffset: preferences.brightness }));
}

export function applyTheme(theme: Theme): void {
  if (typeof document !== "undefined") document.documentElement.dataset.theme = theme;
}

export type PreferencesUpdate = Preferences | ((previous: Preferences) => Preferences);

/** The preferences record, read once on mount, applied to the page and written on every change. */
export function usePreferences(): [Preferences, (update: PreferencesUpdate) => void] {
  const [preferences, setPreferences] = useState<Preferences>(() => readPreferences());
  const [changed, setChanged] = useState(false);

  useLayoutEffect(() => {
    applyTheme(preferences.theme);
    if (changed) writePreferences(preferences);
  }, [preferences, changed]);

  const update = useCallback((next: PreferencesUpdate) => {
    setChanged(true);
    setPreferences((previous) => (typeof next === "function" ? next(previous) : next));
  }, []);
  return [preferences, update];
}
