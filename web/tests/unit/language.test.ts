import { afterEach, describe, expect, it, vi } from "vitest";
import { getLanguage, pickText, readLanguage, setLanguage } from "../../src/shared/language";

afterEach(() => vi.unstubAllGlobals());

describe("interface language", () => {
  it.each([
    ["ru", "ru"],
    ["en", "en"],
    ["RU", "en"],
    ["EN", "en"],
    [" ru", "en"],
    [null, "en"],
  ])("stored %j reads as %s", (stored, language) => {
    expect(readLanguage(stored)).toBe(language);
  });

  it("takes only ru and en, stores the choice and tells subscribers", () => {
    const stored = new Map<string, string>();
    vi.stubGlobal("localStorage", { setItem: (key: string, value: string) => stored.set(key, value), getItem: (key: string) => stored.get(key) ?? null });
    setLanguage("ru");
    setLanguage("de");
    expect(getLanguage()).toBe("ru");
    expect(stored.get("velmora.language")).toBe("ru");
    expect(pickText("Закрыть", "Close")).toBe("Закрыть");
    setLanguage("en");
    expect(pickText("Закрыть", "Close")).toBe("Close");
  });

  it("keeps working when storage refuses the write", () => {
    vi.stubGlobal("localStorage", { setItem: () => { throw new Error("QuotaExceededError"); }, getItem: () => null });
    expect(() => setLanguage("ru")).not.toThrow();
    expect(getLanguage()).toBe("ru");
    setLanguage("en");
  });
});
