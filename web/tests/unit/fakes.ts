// A recording stand-in for the desktop shell's transport and for the browser's server, installed
// on the globals the page code reads (window, fetch, location).
import { vi } from "vitest";
import { setResourceStore, type ResourceStore, ResourceHttpError } from "../../src/shared/resourceAccess";

export interface IpcCall {
  name: string;
  args: unknown;
  headers: Record<string, string>;
}

type Answer = unknown | ((args: any) => unknown);
export type Answers = Record<string, Answer>;

const ipc = {
  label: "main",
  pending: [] as unknown[],
  handler: null as ((message: unknown) => void) | null,
  deliver(message: unknown) {
    if (this.handler) this.handler(message);
    else this.pending.push(message);
  },
  rawPending: new Map<string, ArrayBuffer>(),
  rawHandler: null as ((id: string, buffer: ArrayBuffer) => void) | null,
  deliverRaw(id: string, buffer: ArrayBuffer) {
    if (this.rawHandler) this.rawHandler(id, buffer);
    else this.rawPending.set(id, buffer);
  },
};

export const STUDIO_ORIGIN = "https://studio.example";
export const BROWSER_SERVER = `${STUDIO_ORIGIN}/velmora/catalog`;

export class Failure {
  constructor(readonly text: string) {}
}

/** A raw answer the shell handed to the dispatcher under `id`; the response only names it. */
export class SharedRaw {
  constructor(readonly id: string) {}
}

export interface Fake {
  calls: IpcCall[];
  posts: { url: string; body: any }[];
  reads: string[];
  stored: Map<string, Uint8Array>;
  ipc: typeof ipc;
}

/** Installs the fakes; `desktop` decides whether the shell's dispatcher exists. */
export function installFakes(options: {
  desktop: boolean;
  answers?: Answers;
  studio?: (body: any, attempt: number) => { status: number; json: unknown };
  resources?: Record<string, unknown>; // a number answers that HTTP status; a function is asked each time
}): Fake {
  const fake: Fake = { calls: [], posts: [], reads: [], stored: new Map(), ipc };
  vi.stubGlobal("window", options.desktop ? { __VELMORA_IPC__: ipc } : {});
  vi.stubGlobal("location", { origin: STUDIO_ORIGIN });
  let attempts = 0;
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    if (url.startsWith("ipc://localhost/")) {
      const name = decodeURIComponent(url.slice("ipc://localhost/".length));
      const headers = { ...(init.headers as Record<string, string>) };
      const raw = headers["Content-Type"] === "application/octet-stream";
      // A JSON body may come as UTF-8 bytes; an empty one stands for {} as in the shell.
      const text = init.body instanceof Uint8Array ? new TextDecoder().decode(init.body) : String(init.body);
      const args = raw ? new Uint8Array(init.body as Uint8Array) : text === "" ? {} : JSON.parse(text);
      fake.calls.push({ name, args, headers });
      const answer = options.answers?.[name];
      // An answer function may give a promise: the command then answers when it settles.
      const value = await (typeof answer === "function" ? answer(args) : answer ?? null);
      if (value instanceof Failure) {
        return new Response(JSON.stringify(value.text), { status: 400, headers: { "Content-Type": "application/json" } });
      }
      if (value instanceof SharedRaw) {
        return new Response(null, {
          status: 200,
          headers: { "Content-Type": "application/octet-stream", "x-velmora-raw": value.id },
        });
      }
      if (value instanceof Uint8Array) {
        return new Response(value as BodyInit, { status: 200, headers: { "Content-Type": "application/octet-stream" } });
      }
      return new Response(JSON.stringify(value), { status: 200, headers: { "Content-Type": "application/json" } });
    }
    if (url === `${STUDIO_ORIGIN}/velmora/studio-api/prepare`) {
      const body = JSON.parse(String(init.body));
      fake.posts.push({ url, body });
      const answer = options.studio?.(body, attempts++) ?? { status: 500, json: { error: "no studio" } };
      return new Response(JSON.stringify(answer.json), { status: answer.status });
    }
    throw new Error(`unexpected fetch ${url}`);
  });
  const encoder = new TextEncoder();
  const store: ResourceStore = {
    async fetchResource(url) {
      fake.reads.push(url);
      const stored = fake.stored.get(url);
      if (stored) return stored.slice().buffer;
      const entry = options.resources?.[url];
      const value = typeof entry === "function" ? entry() : entry;
      if (value === undefined) throw new ResourceHttpError(404, url);
      if (typeof value === "number") throw new ResourceHttpError(value, url);
      return encoder.encode(typeof value === "string" ? value : JSON.stringify(value)).buffer;
    },
    async readStoredResource(url) {
      return fake.stored.get(url)?.slice().buffer ?? null;
    },
    storeResource(url, bytes) {
      fake.stored.set(url, new Uint8Array(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)));
    },
  };
  setResourceStore(store);
  return fake;
}

export const HEX64 = "a".repeat(64);
export const SERVER_KEY = `0000000000000002-e2-${"b".repeat(40)}`;

export function studioScene(key = HEX64, extra: Record<string, unknown> = {}) {
  return {
    key,
    result: { model: "model.glb", ...extra },
    files: { "model.glb": { generated: "model.glb" }, "paint.png": { catalogue: `v1/blobs/${"c".repeat(64)}.png` } },
  };
}
