// The dialog's progress record and the texts of its progress view.
import type { PickText } from "../../shared";
import type { ExportPhase, ExportProgressReport } from "./runModelExport";

export interface ExportProgressRecord {
  phase: ExportPhase;
  done: number;
  total: number;
  name?: string;
  started: number;
  updated: number;
  phaseStarted: number;
}

export const PHASE_LABELS: Record<ExportPhase, [string, string]> = {
  prepare: ["Подготовка моделей и анимаций", "Preparing models and animations"],
  write: ["Запись файлов", "Writing files"],
  blender: ["Конвертация в Blender", "Converting in Blender"],
  cinema: ["Создание проектов Cinema 4D", "Creating Cinema 4D projects"],
  final: ["Сохранение результата", "Saving the result"],
};

export function nextProgress(previous: ExportProgressRecord | null, report: ExportProgressReport, now: number): ExportProgressRecord {
  return {
    ...report,
    started: previous?.started ?? now,
    updated: now,
    phaseStarted: previous && previous.phase === report.phase ? previous.phaseStarted : now,
  };
}

/** Minutes, ":" and two-digit seconds. */
export function elapsedText(milliseconds: number): string {
  const seconds = Math.max(0, Math.floor(milliseconds / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

/** Seconds left in the phase, or null while there is too little to go on. */
export function remainingSeconds(record: ExportProgressRecord, now: number): number | null {
  const spent = record.updated - record.phaseStarted;
  if (record.done <= 0 || spent < 1000) return null;
  return ((spent * record.total) / record.done - (now - record.phaseStarted)) / 1000;
}

/** The estimate line; none in "final", while cancelling or once the phase is done. */
export function estimateText(record: ExportProgressRecord, now: number, cancelling: boolean, text: PickText): string | null {
  if (record.phase === "final" || cancelling || record.done >= record.total) return null;
  const remaining = remainingSeconds(record, now);
  if (remaining !== null && remaining > 1) return `${text("На этап ≈ ", "This step ≈ ")}${elapsedText(Math.ceil(remaining) * 1000)}`;
  return text("Оценка времени…", "Estimating…");
}
