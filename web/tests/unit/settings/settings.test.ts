import { afterEach, describe, expect, it, vi } from "vitest";
import {
  cacheSettingsState, chooseCacheLimit, refreshCacheStatus, resetCacheSettings, runCacheCommand, sizeText,
} from "../../../src/main/settings/cacheSettings";
import { translateSourceError } from "../../../src/main/settings/sourceErrors";
import { readBrowserCacheLimit } from "../../../src/shared/resourceStore";
import { Failure, installFakes } from "../fakes";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  resetCacheSettings();
});

const STATUS = { limitGb: 5, usedBytes: 10, inUseBytes: 0, pendingClear: false, capacityReached: false };

describe("source error texts", () => {
  it.each([
    ["Не удалось выбрать папку CS2", ["Не удалось выбрать папку CS2", "Could not choose the CS2 folder."]],
    [new Error("Сервер вернул несовместимый формат ресурсов."), ["Сервер вернул несовместимый формат ресурсов.", "The server returned an incompatible resource format."]],
    ["В этой папке не найден корректный архив CS2 — game/csgo/pak01_dir.vpk", ["В этой папке не найден корректный архив CS2 — game/csgo/pak01_dir.vpk", "This folder has no valid CS2 archive at game/csgo/pak01_dir.vpk."]],
    ["Папка недоступна", ["Папка недоступна", "Could not check the model source."]],
    ["Could not load this resource (503).", ["Could not load this resource (503).", "Could not load this resource (503)."]],
    ["Could not save the settings file /home/u/.config/com.velmora.viewer/settings.json: Is a directory", ["Не удалось сохранить файл настроек /home/u/.config/com.velmora.viewer/settings.json: Is a directory", "Could not save the settings file /home/u/.config/com.velmora.viewer/settings.json: Is a directory"]],
    [{ code: 1 }, ["Не удалось проверить источник моделей.", "Could not check the model source."]],
    [null, ["Не удалось проверить источник моделей.", "Could not check the model source."]],
  ])("%j", (error, pair) => {
    expect(translateSourceError(error)).toEqual(pair);
  });
});

describe("size texts and limits", () => {
  it.each([
    [1, "1 MB"],
    [1_048_576, "1 MB"],
    [1_048_577, "2 MB"],
    [1_073_741_823, "1024 MB"],
    [1_073_741_824, "1.0 GB"],
    [5.5 * 1_073_741_824, "5.5 GB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it.each([
    [null, 5], ["0", 5], ["", 5], ["many", 5], ["0.4", 1], ["7", 7], ["70", 50],
  ])("a stored browser limit %j reads as %d GB", (raw, gb) => {
    expect(readBrowserCacheLimit(raw)).toBe(gb);
  });
});

describe("cache settings store", () => {
  it("sends one request per pause with the last clamped value", async () => {
    vi.useFakeTimers();
    const fake = installFakes({ desktop: true, answers: { set_asset_cache_limit: (args: { limitGb: number }) => ({ ...STATUS, limitGb: args.limitGb }) } });
    for (const gb of [6, 9.4, 80]) chooseCacheLimit(gb);
    expect(cacheSettingsState()).toMatchObject({ pendingLimit: 50, busy: "saving" });
    await vi.advanceTimersByTimeAsync(249);
    expect(fake.calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(cacheSettingsState().busy).toBeNull());
    expect(fake.calls.map((call) => call.args)).toEqual([{ limitGb: 50 }]);
    expect(cacheSettingsState()).toMatchObject({ pendingLimit: null, status: { limitGb: 50 } });
  });

  it("keeps the last status and shows the failure's text", async () => {
    installFakes({ desktop: true, answers: { asset_cache_status: STATUS, clear_asset_cache: new Failure("Cache settings are available in the main window.") } });
    await runCacheCommand("asset_cache_status", "loading");
    await runCacheCommand("clear_asset_cache", "clearing");
    expect(cacheSettingsState()).toEqual({ status: STATUS, busy: null, error: "Cache settings are available in the main window.", pendingLimit: null });
  });

  it("refuses a status of the wrong shape and skips a refresh while busy", async () => {
    const fake = installFakes({ desktop: true, answers: { asset_cache_status: { ...STATUS, usedBytes: "10" } } });
    await runCacheCommand("asset_cache_status", "loading");
    expect(cacheSettingsState()).toMatchObject({ status: null, error: "The cache answered an unreadable status." });
    chooseCacheLimit(3);
    refreshCacheStatus();
    expect(fake.calls).toHaveLength(1);
  });
});
