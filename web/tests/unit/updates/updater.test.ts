import { afterEach, describe, expect, it, vi } from "vitest";
import { formatRate } from "../../../src/main/updates/UpdateBanner";
import { createUpdater, type UpdaterShell } from "../../../src/main/updates/updater";
import type { UpdateInfo, UpdateProgress } from "../../../src/shared/windowCommands";

const release = (version: string, rid = 1): UpdateInfo => ({ rid, version, currentVersion: "0.7.40", date: null, body: "" });

function fakeShell() {
  const checks: Array<{ resolve: (value: UpdateInfo | null) => void; reject: (error: Error) => void }> = [];
  const released: number[] = [];
  let onEvent: (event: UpdateProgress) => void = () => undefined;
  let finish: (failed: boolean) => void = () => undefined;
  let now = 0;
  const shell: UpdaterShell = {
    check: () => new Promise((resolve, reject) => checks.push({ resolve, reject })),
    release: async (rid) => void released.push(rid),
    downloadAndInstall: (_rid, listener) => {
      onEvent = listener;
      return new Promise((resolve, reject) => (finish = (failed) => (failed ? reject(new Error("x")) : resolve(null))));
    },
    now: () => now,
  };
  return {
    shell, checks, released,
    event: (event: UpdateProgress) => onEvent(event),
    finish: (failed: boolean) => finish(failed),
    advance: (ms: number) => {
      now += ms;
      vi.advanceTimersByTime(ms);
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => vi.useRealTimers());

describe("updater", () => {
  it("offers a found release, forgets a dismissed one until a manual check, and reports manual outcomes only", async () => {
    const fake = fakeShell();
    const updater = createUpdater(fake.shell, true, () => undefined);
    updater.checkRelease();
    fake.checks[0].resolve(release("0.8.0", 7));
    await settle();
    expect(updater.state()).toMatchObject({ update: { version: "0.8.0" }, checkStatus: "idle" });
    updater.checkRelease(true); // an update is held: nothing happens
    expect(fake.checks).toHaveLength(1);

    updater.dismiss(updater.state().update!);
    expect(fake.released).toEqual([7]);
    updater.checkRelease();
    fake.checks[1].resolve(release("0.8.0", 8));
    await settle();
    expect(updater.state().update).toBeNull();
    expect(fake.released).toEqual([7, 8]);

    updater.checkRelease();
    fake.checks[2].resolve(null);
    await settle();
    expect(updater.state().checkStatus).toBe("idle");
    updater.checkRelease();
    fake.checks[3].reject(new Error("offline"));
    await settle();
    expect(updater.state().checkStatus).toBe("idle");

    // A manual check joins the running automatic one and takes its outcome as its own.
    updater.checkRelease();
    updater.checkRelease(true);
    expect(updater.state().checkStatus).toBe("checking");
    expect(fake.checks).toHaveLength(5);
    fake.checks[4].resolve(null);
    await settle();
    expect(updater.state().checkStatus).toBe("current");
    updater.checkRelease(true);
    fake.checks[5].reject(new Error("offline"));
    await settle();
    expect(updater.state().checkStatus).toBe("offline");
    updater.checkRelease(true);
    fake.checks[6].resolve(release("0.8.0", 9));
    await settle();
    expect(updater.state().update?.rid).toBe(9);
  });

  it("tracks download rate and progress every second and allows a retry after a failure", async () => {
    vi.useFakeTimers();
    const fake = fakeShell();
    const updater = createUpdater(fake.shell, true, () => undefined);
    const update = release("0.8.0");
    const installing = updater.install(update);
    expect(updater.state()).toMatchObject({ phase: "downloading", progress: null, downloadRate: null });
    fake.event({ event: "Started", data: { contentLength: 4_000_000 } });
    fake.event({ event: "Progress", data: { chunkLength: 1_000_000 } });
    fake.advance(1000);
    expect(updater.state()).toMatchObject({ progress: 25, downloadRate: 1_000_000 });
    fake.event({ event: "Progress", data: { chunkLength: 500_000 } });
    fake.advance(1000);
    expect(updater.state()).toMatchObject({ progress: 37, downloadRate: 500_000 });
    fake.finish(true);
    await installing;
    expect(updater.state()).toMatchObject({ phase: "error", downloadRate: null });

    const again = updater.install(update);
    fake.event({ event: "Progress", data: { chunkLength: 10 } });
    fake.advance(1000);
    expect(updater.state().progress).toBeNull(); // no length announced
    fake.event({ event: "Finished" });
    expect(updater.state().phase).toBe("installing");
    fake.finish(false);
    await again;
  });

  it("releases what it holds or finds once disposed, and does nothing when not enabled", async () => {
    const fake = fakeShell();
    const updater = createUpdater(fake.shell, true, () => undefined);
    updater.checkRelease();
    updater.dispose();
    fake.checks[0].resolve(release("0.8.0", 3));
    await settle();
    expect(fake.released).toEqual([3]);
    const off = createUpdater(fake.shell, false, () => undefined);
    off.checkRelease(true);
    expect(fake.checks).toHaveLength(1);
  });
});

describe("download rate text", () => {
  it("switches from KiB/s to MiB/s at 1 MiB/s in the interface language's numbers", () => {
    const cases: Array<[number, "ru" | "en", string]> = [
      [512, "en", "0.5 KiB/s"],
      [1_048_575, "en", "1,024 KiB/s"],
      [1_048_576, "en", "1 MiB/s"],
      [2_621_440, "en", "2.5 MiB/s"],
      [2_621_440, "ru", "2,5 МиБ/с"],
      [1_000_000, "ru", "976,6 КиБ/с"],
    ];
    for (const [rate, language, expected] of cases) expect(formatRate(rate, language).replace(/\u00a0/g, " ")).toBe(expected);
  });
});
