// Wear grades of the game and the finish record (pattern seed and wear) with its defaults.
import type { CatalogItem } from "./items";
import { isDefaultItem } from "./itemKind";

export interface WearGrade {
  short: "FN" | "MW" | "FT" | "WW" | "BS";
  ru: string;
  en: string;
  start: number;
  end: number;
  colour: string;
}

export const WEAR_GRADES: readonly WearGrade[] = [
  { short: "FN", ru: "Прямо с завода", en: "Factory New", start: 0, end: 0.07, colour: "#65cd86" },
  { short: "MW", ru: "Немного поношенное", en: "Minimal Wear", start: 0.07, end: 0.15, colour: "#b1cf52" },
  { short: "FT", ru: "После полевых испытаний", en: "Field-Tested", start: 0.15, end: 0.38, colour: "#e3b64c" },
  { short: "WW", ru: "Поношенное", en: "Well-Worn", start: 0.38, end: 0.45, colour: "#f39158" },
  // The last end lies past 1 so that a wear of exactly 1 is still a grade.
  { short: "BS", ru: "Закалённое в боях", en: "Battle-Scarred", start: 0.45, end: 1.000001, colour: "#ef7860" },
];

export function wearGrade(wear: number): WearGrade {
  return WEAR_GRADES.find((grade) => grade.end > wear) ?? WEAR_GRADES[WEAR_GRADES.length - 1];
}

export interface Finish {
  seed: number;
  float: number;
}

export const MAX_SEED = 1000;
export const NEUTRAL_FINISH: Readonly<Finish> = Object.freeze({ seed: 0, float: 0.01 });

export function clampToItemRange(wear: number, item: Pick<CatalogItem, "minFloat" | "maxFloat">): number {
  return Math.min(item.maxFloat ?? 1, Math.max(item.minFloat ?? 0, wear));
}

/** The finish of an item the user has not touched. */
export function untouchedFinish(item: CatalogItem): Finish {
  return { seed: 0, float: clampToItemRange(isDefaultItem(item) ? 0.01 : 0.06, item) };
}

/** The wear a grade button sets: the middle of the grade's part inside the kit, or of the grade. */
export function gradeButtonWear(grade: WearGrade, kitMin: number, kitMax: number): number {
  if (isGradeOutsideKit(grade, kitMin, kitMax)) return (grade.start + Math.min(1, grade.end)) / 2;
  return (Math.max(kitMin, grade.start) + Math.min(kitMax, grade.end)) / 2;
}

export function isGradeOutsideKit(grade: WearGrade, kitMin: number, kitMax: number): boolean {
  return kitMax < grade.start || kitMin >= grade.end;
}
