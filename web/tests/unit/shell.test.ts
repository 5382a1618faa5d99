import { afterEach, describe, expect, it, vi } from "vitest";
import { Channel, JsonBytes, RawBody, invoke, listen } from "../../src/shared/shell";
import { Failure, SharedRaw, installFakes } from "./fakes";

afterEach(() => vi.unstubAllGlobals());

// The transport under names and arguments the command contract does not list.
const send = invoke as unknown as <T>(name: string, args?: unknown) => Promise<T>;

describe("page-side shell transport", () => {
  it("rejects with the back end's error text itself", async () => {
    installFakes({ desktop: true, answers: { finish_startup: new Failure("This command is unavailable in this window.") } });
    await expect(invoke("finish_startup")).rejects.toBe("This command is unavailable in this window.");
  });

  it("sends a raw body with the command's own headers and answers bytes", async () => {
    const fake = installFakes({ desktop: true, answers: { export_part: new Uint8Array([1, 2]) } });
    const answer = await send<ArrayBuffer>("export_part", new RawBody(new Uint8Array([9, 8, 7]), { "x-velmora-export": "e1", "x-velmora-part": "2" }));
    expect(new Uint8Array(answer)).toEqual(new Uint8Array([1, 2]));
    expect(fake.calls[0]).toEqual({
      name: "export_part",
      args: new Uint8Array([9, 8, 7]),
      headers: {
        "x-velmora-export": "e1",
        "x-velmora-part": "2",
        "x-velmora-raw-transfer": "1",
        "Content-Type": "application/octet-stream",
      },
    });
  });

  it.each([
    { case: "a large body the shell took", size: 70_000, share: "taken", shared: "b1", json: false },
    { case: "a small body", size: 1000, share: "taken", shared: null, json: false },
    { case: "a body the extension could not offer", size: 70_000, share: "unable", shared: null, json: false },
    { case: "a body the shell refused", size: 70_000, share: "refused", shared: null, json: false },
    { case: "a page without the extension", size: 70_000, share: "missing", shared: null, json: false },
    { case: "a large JSON document the shell took", size: 70_000, share: "taken", shared: "b1", json: true },
    { case: "a large JSON document the shell refused", size: 70_000, share: "refused", shared: null, json: true },
    { case: "a small JSON document", size: 1000, share: "taken", shared: null, json: true },
  ])("hands $case to the shell beside the request only when it took it", async ({ size, share, shared, json }) => {
    const fake = installFakes({ desktop: true });
    const offered: Uint8Array[] = [];
    if (share !== "missing") {
      window.__VELMORA_SHARE_BODY__ = (bytes, done) => {
        if (share === "unable") return false;
        offered.push(bytes);
        setTimeout(() => done(share === "taken" ? "b1" : null), 0);
        return true;
      };
    }
    const document = { text: "é".repeat(size / 2 - 6) };
    const body = json ? new TextEncoder().encode(JSON.stringify(document)) : new Uint8Array(size).map((_, index) => index % 251);
    await invoke("write_export_glb", json ? new JsonBytes(body) : new RawBody(body.buffer, { "x-velmora-part": "0" }));
    const [call] = fake.calls;
    expect(call.headers["x-velmora-shared-body"]).toBe(shared ?? undefined);
    expect(call.headers["Content-Type"]).toBe(json ? "application/json" : "application/octet-stream");
    if (!json) expect(call.headers["x-velmora-part"]).toBe("0");
    // The bytes travel exactly one way: in the shared memory or in the request.
    expect(call.args).toEqual(shared ? (json ? {} : new Uint8Array(0)) : json ? document : body);
    if (shared) expect(offered).toEqual([body]);
  });

  it("answers a large raw answer with the buffer the shell handed over, whichever arrives first", async () => {
    const fake = installFakes({ desktop: true, answers: { read_local_model: new SharedRaw("early"), read_local_sticker: new SharedRaw("late") } });
    const early = new Uint8Array([1, 2, 3]).buffer;
    fake.ipc.deliverRaw("early", early);
    await expect(invoke("read_local_model", { key: "k", asset: "a" })).resolves.toBe(early);
    expect(fake.ipc.rawPending.has("early")).toBe(false);

    const late = new Uint8Array([4, 5]).buffer;
    const answer = invoke("read_local_sticker", { key: "k", asset: "a" });
    await vi.waitFor(() => expect(fake.calls.map((call) => call.name)).toContain("read_local_sticker"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    fake.ipc.deliverRaw("other", new ArrayBuffer(1));
    fake.ipc.deliverRaw("late", late);
    await expect(answer).resolves.toBe(late);
    // A buffer nobody waits for yet stays until its answer claims it.
    expect([...fake.ipc.rawPending.keys()]).toEqual(["other"]);
    fake.ipc.rawPending.clear();
  });

  it("encodes the command name into the address", async () => {
    const fake = installFakes({ desktop: true });
    await invoke("plugin:window|minimize");
    expect(fake.calls[0].name).toBe("plugin:window|minimize");
  });

  it("delivers channel messages in index order, once each, including ones queued before the page listened", async () => {
    const fake = installFakes({ desktop: true });
    const received: number[] = [];
    const channel = new Channel<number>((message) => received.push(message));
    const deliver = (index: number) => fake.ipc.deliver({ kind: "channel", id: channel.id, index, message: index * 10 });
    deliver(2);
    deliver(0);
    deliver(0);
    deliver(3);
    expect(received).toEqual([0]);
    deliver(1);
    expect(received).toEqual([0, 10, 20, 30]);
  });

  it("passes a channel argument as its id and gives each channel its own id", async () => {
    const fake = installFakes({ desktop: true });
    const first = new Channel();
    const second = new Channel();
    await send("prepare_server_prop", { progress: second });
    expect(second.id).toBeGreaterThan(first.id);
    expect(fake.calls[0].args).toEqual({ progress: { __velmoraChannel: second.id } });
  });

  it("routes events to their listeners until unlistened", async () => {
    const fake = installFakes({ desktop: true, answers: { "plugin:event|listen": 41 } });
    const seen: unknown[] = [];
    const unlisten = await listen("startup-progress", (payload) => seen.push(payload));
    fake.ipc.deliver({ kind: "event", event: "startup-progress", payload: { progress: 25 } });
    fake.ipc.deliver({ kind: "event", event: "other", payload: 1 });
    unlisten();
    fake.ipc.deliver({ kind: "event", event: "startup-progress", payload: { progress: 76 } });
    expect(seen).toEqual([{ progress: 25 }]);
    await vi.waitFor(() => expect(fake.calls.map((call) => call.name)).toContain("plugin:event|unlisten"));
    expect(fake.calls.at(-1)?.args).toEqual({ event: "startup-progress", eventId: 41 });
  });

  it("refuses commands in the browser edition without touching the network", async () => {
    const fake = installFakes({ desktop: false });
    await expect(invoke("steam_assets")).rejects.toBeTypeOf("string");
    expect(fake.calls).toEqual([]);
  });
});
