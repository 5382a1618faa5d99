import { useCallback, useSyncExternalStore } from "react";
import { readStored, writeStored } from "./storage";

export type Language = "ru" | "en";
export const LANGUAGE_KEY = "velmora.language";

/** Only an exact "ru" selects Russian; anything else, including "RU", is English. */
export function readLanguage(raw: string | null): Language {
  return raw === "ru" ? "ru" : "en";
}

let current: Language = readLanguage(readStored(LANGUAGE_KEY));
const subscribers = new Set<() => void>();
applyToDocument(current);

function applyToDocument(language: Language): void {
  if (typeof document !== "undefined") document.documentElement.lang = language;
}

export function getLanguage(): Language {
  return current;
}

export function setLanguage(language: unknown): void {
  if (language !== "ru" && language !== "en") return;
  current = language;
  writeStored(LANGUAGE_KEY, language);
  applyToDocument(language);
  for (const notify of [...subscribers]) notify();
}

function subscribe(notify: () => void): () => void {
  subscribers.add(notify);
  return () => subscribers.delete(notify);
}

export type PickText = (russian: string, english: string) => string;

export function pickText(russian: string, english: string, language: Language = current): string {
  return language === "ru" ? russian : english;
}

export function useLanguage(): Language {
  return useSyncExternalStore(subscribe, getLanguage, getLanguage);
}

/** `pickText` bound to the current language; changes identity when the language does. */
export function useText(): PickText {
  const language = useLanguage();
  return useCallback((russian: string, english: string) => pickText(russian, english, language), [language]);
}
