import { afterEach, describe, expect, it, vi } from "vitest";
import { pickText } from "../../src/shared/language";
import { runStartupSequence, type CatalogueStatus } from "../../src/shared/startupSequence";
import { Failure, installFakes } from "./fakes";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function inputs(overrides: Partial<Parameters<typeof runStartupSequence>[0]> = {}) {
  return {
    server: null,
    checkServer: async () => true,
    markServerUnavailable: vi.fn(),
    catalogueStatus: (): CatalogueStatus => "ready",
    catalogueChanged: () => () => {},
    pickText: (ru: string, en: string) => pickText(ru, en, "en"),
    ...overrides,
  };
}

const never = () => new Promise<never>(() => {});

describe("start-up sequence of the main window", () => {
  it("reports 25, 76 and 100, then hands over, when the CS2 check fails", async () => {
    const fake = installFakes({ desktop: true, answers: { steam_assets: new Failure("no CS2") } });
    await runStartupSequence(inputs());
    expect(fake.calls.map((call) => [call.name, call.args])).toEqual([
      ["startup_progress", { progress: 25, message: "Checking CS2 files" }],
      ["steam_assets", {}],
      ["startup_progress", { progress: 76, message: "Loading the catalogue" }],
      ["startup_progress", { progress: 100, message: "Ready to go" }],
      ["finish_startup", {}],
    ]);
  });

  it("gives up on a silent server after 6.5 s and still shows the window", async () => {
    vi.useFakeTimers();
    const fake = installFakes({ desktop: true });
    const start = inputs({ server: "https://models.example/velmora/catalog", checkServer: never, catalogueStatus: () => "loading" });
    const done = runStartupSequence(start);
    await vi.advanceTimersByTimeAsync(6499);
    expect(start.markServerUnavailable).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(start.markServerUnavailable).toHaveBeenCalledOnce();
    // the catalogue wait is capped at 1.2 s, then the hand-over follows
    await vi.advanceTimersByTimeAsync(1199);
    expect(fake.calls.map((call) => call.name)).not.toContain("finish_startup");
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(fake.calls[0].args).toEqual({ progress: 25, message: "Checking the connection" });
    expect(fake.calls.at(-1)?.name).toBe("finish_startup");
  });

  it("hands over as soon as the catalogue is ready, without a pause", async () => {
    vi.useFakeTimers();
    const fake = installFakes({ desktop: true });
    let status: CatalogueStatus = "loading";
    const listeners = new Set<() => void>();
    const start = inputs({
      catalogueStatus: () => status,
      catalogueChanged: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    });
    const done = runStartupSequence(start);
    await vi.advanceTimersByTimeAsync(30);
    expect(listeners.size).toBe(1);
    status = "ready";
    for (const listener of listeners) listener();
    await vi.advanceTimersByTimeAsync(0);
    await done;
    expect(fake.calls.map((call) => call.name).slice(-2)).toEqual(["startup_progress", "finish_startup"]);
    expect(listeners.size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("hands over even when a step throws, and ignores progress failures", async () => {
    const fake = installFakes({ desktop: true, answers: { startup_progress: new Failure("x") } });
    await runStartupSequence(inputs({ catalogueStatus: () => { throw new Error("broken catalogue"); } }));
    expect(fake.calls.at(-1)?.name).toBe("finish_startup");
  });

  it("skips the remaining steps when the page goes away", async () => {
    const fake = installFakes({ desktop: true });
    const leaving = new AbortController();
    const done = runStartupSequence(inputs({ catalogueStatus: () => { leaving.abort(); return "loading"; } }), leaving.signal);
    await expect(done).rejects.toBeDefined();
    expect(fake.calls.map((call) => call.name)).not.toContain("finish_startup");
  });
});
