import { afterEach, describe, expect, it, vi } from "vitest";
import { createSceneTransferPasses, type SceneTransferPasses } from "../../../src/main/share/sceneTransferPasses";
import { Failure, installFakes } from "../fakes";

afterEach(() => vi.unstubAllGlobals());

// A back end whose queue holds `tokens`; receiving "bad" fails, acknowledging drops the oldest.
function backEnd(tokens: string[]) {
  const queue = [...tokens];
  let release: () => void = () => undefined;
  const gate = new Promise<void>((resolve) => (release = resolve));
  const fake = installFakes({
    desktop: true,
    answers: {
      pending_scene_transfer: () => queue[0] ?? null,
      receive_scene_transfer: async ({ token }: { token: string }) => {
        await gate;
        return token === "bad" ? new Failure("This link expired or was already opened. Send the scene again from your browser.") : { scene: token };
      },
      acknowledge_scene_transfer: ({ token }: { token: string }) => {
        if (queue[0] === token) queue.shift();
        return null;
      },
    },
  });
  return { fake, queue, release };
}

describe("scene transfer passes", () => {
  it("chain through every pending token, acknowledging each whatever its outcome", async () => {
    const back = backEnd(["one", "bad", "three"]);
    const received: unknown[] = [];
    const errors: string[] = [];
    const passes = createSceneTransferPasses(() => ({
      onReceive: (scene) => {
        if ((scene as { scene: string }).scene === "three") throw new Error("Invalid scene data.");
        received.push(scene);
      },
      onError: (text) => errors.push(text),
    }));
    passes.run();
    passes.run(); // an event while the pass runs starts nothing
    back.queue.push("late"); // queued meanwhile: handled in turn
    back.release();
    await passes.idle();
    expect(received).toEqual([{ scene: "one" }, { scene: "late" }]);
    expect(errors).toEqual([
      "This link expired or was already opened. Send the scene again from your browser.",
      "Invalid scene data.",
    ]);
    expect(back.queue).toEqual([]);
    const names = back.fake.calls.map((call) => call.name);
    expect(names.filter((name) => name === "receive_scene_transfer")).toHaveLength(4);
    expect(names.filter((name) => name === "acknowledge_scene_transfer")).toHaveLength(4);
    expect(names.filter((name) => name === "pending_scene_transfer")).toHaveLength(5);
  });

  it("end without a receive when nothing is pending, and stop chaining once stopped", async () => {
    const back = backEnd([]);
    const passes = createSceneTransferPasses(() => ({ onReceive: () => undefined, onError: () => undefined }));
    passes.run();
    await passes.idle();
    expect(back.fake.calls.map((call) => call.name)).toEqual(["pending_scene_transfer"]);
    passes.stop();
    back.queue.push("x");
    passes.run();
    await passes.idle();
    expect(back.fake.calls).toHaveLength(1);
  });

  it("leave a token pending when stopped while the next pass asks for it", async () => {
    const queue = ["one", "two"];
    let asked = 0;
    let passes: SceneTransferPasses | null = null;
    const fake = installFakes({
      desktop: true,
      answers: {
        // The first receive opens a dialog whose disabling lands while the chained pass asks.
        pending_scene_transfer: () => {
          asked += 1;
          if (asked === 2) passes?.stop();
          return queue[0] ?? null;
        },
        receive_scene_transfer: ({ token }: { token: string }) => ({ scene: token }),
        acknowledge_scene_transfer: ({ token }: { token: string }) => {
          if (queue[0] === token) queue.shift();
          return null;
        },
      },
    });
    const received: unknown[] = [];
    passes = createSceneTransferPasses(() => ({ onReceive: (scene) => void received.push(scene), onError: () => undefined }));
    passes.run();
    await passes.idle();
    expect(received).toEqual([{ scene: "one" }]);
    expect(queue).toEqual(["two"]);
    expect(fake.calls.filter((call) => call.name === "receive_scene_transfer")).toHaveLength(1);
  });
});
