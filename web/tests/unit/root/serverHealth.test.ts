import { describe, expect, it } from "vitest";
import { createHealthTracker } from "../../../src/main/root/serverHealth";

const A = "https://a.example/velmora/catalog";
const B = "https://b.example/velmora/catalog";

/** A status check the test answers by hand, one pending answer per call. */
function manualChecks() {
  const pending: { server: string; answer: (ok: boolean) => void }[] = [];
  const check = (server: string) =>
    new Promise<void>((resolve, reject) => pending.push({ server, answer: (ok) => (ok ? resolve() : reject(new Error("down"))) }));
  return { pending, check };
}

describe("server health", () => {
  it("checks at once when the server changes and marks a failed check as a connection failure", async () => {
    const checks = manualChecks();
    const health = createHealthTracker(checks.check);
    health.setServer(A);
    expect(checks.pending.map((call) => call.server)).toEqual([A]);
    const shared = health.check();
    expect(checks.pending).toHaveLength(1);
    checks.pending[0].answer(false);
    expect(await shared).toBe(false);
    expect(health.failure()).toBe("connection");
  });

  it("lets a successful check clear only a connection failure", async () => {
    const checks = manualChecks();
    const health = createHealthTracker(checks.check);
    health.setServer(A);
    checks.pending[0].answer(true);
    await health.check();
    health.markUnavailable("asset");
    const again = health.check();
    checks.pending[1].answer(true);
    await again;
    expect(health.failure()).toBe("asset");
  });

  it("keeps a connection failure over a later catalogue or asset failure", async () => {
    const health = createHealthTracker(() => Promise.reject(new Error("down")));
    health.setServer(A);
    await health.check();
    health.markUnavailable("catalogue");
    expect(health.failure()).toBe("connection");
    health.dismiss();
    health.markUnavailable("catalogue");
    expect(health.failure()).toBe("catalogue");
  });

  it("ignores a check that ends after the server changed, also to the local files", async () => {
    for (const next of [B, null]) {
      const checks = manualChecks();
      const health = createHealthTracker(checks.check);
      health.setServer(A);
      const first = health.check();
      health.setServer(next);
      checks.pending[0].answer(false);
      await first;
      expect(health.failure()).toBeNull();
    }
  });

  it("does nothing without a server", async () => {
    const health = createHealthTracker(() => Promise.reject(new Error("never asked")));
    expect(await health.check()).toBe(true);
    health.markUnavailable();
    expect(health.failure()).toBeNull();
  });
});
