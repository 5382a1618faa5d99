// The page side of the desktop shell: the only code that knows how commands, channels and
// events travel between the page and the back end.
import type { Commands } from "./commands.generated";

type DeliveredMessage =
  | { kind: "channel"; id: number; index: number; message: unknown }
  | { kind: "event"; event: string; payload: unknown };

interface ShellDispatcher {
  label: string;
  pending: DeliveredMessage[];
  handler: ((message: DeliveredMessage) => void) | null;
  deliver(message: DeliveredMessage): void;
  // Large raw answers that the shell handed over beside the response, by answer id.
  rawPending?: Map<string, ArrayBuffer>;
  rawHandler?: ((id: string, buffer: ArrayBuffer) => void) | null;
  deliverRaw?(id: string, buffer: ArrayBuffer): void;
}

declare global {
  interface Window {
    __VELMORA_IPC__?: ShellDispatcher;
    __VELMORA_SHARE_BODY__?: ShareBody;
  }
}

const IPC_BASE = "ipc://localhost/";
// Tells the shell this page can take large raw answers beside the response.
const RAW_ACCEPT_HEADER = "x-velmora-raw-transfer";
// Names the buffer that such an answer's response stands for.
const RAW_ID_HEADER = "x-velmora-raw";
const RAW_WAIT_MS = 60_000;
// Names a large raw body handed to the shell beside the request; the request's own body is empty.
const SHARED_BODY_HEADER = "x-velmora-shared-body";
// Smaller bodies travel in the request: the hand-over's round trip costs more than their copy.
const SHARED_BODY_MINIMUM = 64 * 1024;

// Given by the program's web-process extension: offers the bytes to the shell through shared
// memory; false when they cannot go that way, else `done` gets the shell's id or null.
type ShareBody = (bytes: Uint8Array, done: (id: string | null) => void) => boolean;

function dispatcher(): ShellDispatcher | undefined {
  return typeof window === "undefined" ? undefined : window.__VELMORA_IPC__;
}

export function isDesktopEdition(): boolean {
  return dispatcher() !== undefined;
}

/** The window that shows this page, or null in the browser edition. */
export function currentWindow(): { label: string } | null {
  const ipc = dispatcher();
  return ipc ? { label: ipc.label } : null;
}

/** The label of the window that shows this page, or null in the browser edition. */
export function currentWindowLabel(): string | null {
  return dispatcher()?.label ?? null;
}

/** Arguments of a command whose body is raw bytes rather than JSON. */
export class RawBody {
  constructor(
    readonly bytes: ArrayBuffer | Uint8Array,
    readonly headers: Record<string, string> = {},
  ) {}
}

/**
 * Arguments already written as a JSON document in UTF-8 (large ones, built without a string).
 * `T` names the arguments the bytes spell, so they go only to the command that takes those.
 */
export class JsonBytes<T = unknown> {
  declare private readonly spells?: T;
  constructor(readonly bytes: Uint8Array) {}
}

type CommandArgs = Record<string, unknown> | RawBody | JsonBytes;

type ArgsOf<K extends keyof Commands> = Commands[K]["args"] | JsonBytes<Commands[K]["args"]>;

/** A command whose arguments are all optional may be called without them. */
type ArgsParameter<K extends keyof Commands> = Record<never, never> extends Commands[K]["args"] ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

/**
 * Invokes a back-end command by its name in the command contract, with the arguments it reads.
 * Resolves with the JSON answer or an ArrayBuffer for raw answers;
 * rejects with the back end's error text (a string, not an Error).
 */
export const invoke = send as <K extends keyof Commands>(name: K, ...[args]: ArgsParameter<K>) => Promise<Commands[K]["answer"]>;

async function send(name: string, args: CommandArgs = {}): Promise<unknown> {
  if (!isDesktopEdition()) {
    throw "This command needs the desktop application.";
  }
  installHandler();
  const accept: Record<string, string> = takesSharedRaw() ? { [RAW_ACCEPT_HEADER]: "1" } : {};
  let init: RequestInit;
  if (args instanceof RawBody) {
    const bytes = args.bytes instanceof Uint8Array ? args.bytes : new Uint8Array(args.bytes);
    const shared = await shareBody(bytes);
    init = {
      method: "POST",
      headers: { ...args.headers, ...accept, ...(shared ? { [SHARED_BODY_HEADER]: shared } : {}), "Content-Type": "application/octet-stream" },
      body: shared ? new Uint8Array(0) : (bytes as BodyInit),
    };
  } else if (args instanceof JsonBytes) {
    const shared = await shareBody(args.bytes);
    init = {
      method: "POST",
      headers: { ...accept, ...(shared ? { [SHARED_BODY_HEADER]: shared } : {}), "Content-Type": "application/json" },
      body: shared ? new Uint8Array(0) : (args.bytes as BodyInit),
    };
  } else {
    init = {
      method: "POST",
      headers: { ...accept, "Content-Type": "application/json" },
      body: JSON.stringify(args, channelReplacer),
    };
  }
  let response: Response;
  try {
    response = await fetch(IPC_BASE + encodeURIComponent(name), init);
  } catch (error) {
    throw `Could not reach the back end: ${String(error)}`;
  }
  const type = response.headers.get("Content-Type") ?? "";
  if (!response.ok) {
    const text = await response.text();
    throw errorText(text);
  }
  if (type.startsWith("application/octet-stream")) {
    const rawId = response.headers.get(RAW_ID_HEADER);
    return rawId ? await takeSharedRaw(rawId) : await response.arrayBuffer();
  }
  const text = await response.text();
  return text === "" ? null : (JSON.parse(text) as unknown);
}

function errorText(body: string): string {
  try {
    const parsed: unknown = JSON.parse(body);
    return typeof parsed === "string" ? parsed : body;
  } catch {
    return body;
  }
}

// ---- large raw bodies -------------------------------------------------------------------------

/**
 * Hands a large body to the shell through shared memory: WebKit carries request bodies of its
 * custom scheme at a few tens of megabytes a second. Null: the body goes in the request.
 */
function shareBody(bytes: Uint8Array): Promise<string | null> {
  const share = typeof window === "undefined" ? undefined : window.__VELMORA_SHARE_BODY__;
  if (typeof share !== "function" || bytes.byteLength < SHARED_BODY_MINIMUM) return Promise.resolve(null);
  return new Promise((resolve) => {
    try {
      if (!share(bytes, resolve)) resolve(null);
    } catch {
      resolve(null);
    }
  });
}

// ---- large raw answers ------------------------------------------------------------------------

const rawWaiters = new Map<string, (buffer: ArrayBuffer) => void>();

function takesSharedRaw(): boolean {
  return typeof dispatcher()?.deliverRaw === "function";
}

/** The buffer of a large raw answer: usually already delivered, else on its way. */
function takeSharedRaw(id: string): Promise<ArrayBuffer> {
  const pending = dispatcher()?.rawPending;
  const ready = pending?.get(id);
  if (ready) {
    pending?.delete(id);
    return Promise.resolve(ready);
  }
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      rawWaiters.delete(id);
      reject("The command's answer did not reach the page.");
    }, RAW_WAIT_MS);
    rawWaiters.set(id, (buffer) => {
      clearTimeout(timer);
      resolve(buffer);
    });
  });
}

function handleRawDelivery(id: string, buffer: ArrayBuffer): void {
  const waiter = rawWaiters.get(id);
  if (waiter) {
    rawWaiters.delete(id);
    waiter(buffer);
  } else {
    dispatcher()?.rawPending?.set(id, buffer);
  }
}

function channelReplacer(_key: string, value: unknown): unknown {
  return value instanceof Channel ? { __velmoraChannel: value.id } : value;
}

// ---- channels and events -------------------------------------------------------------------

let nextChannelId = 1;
const channels = new Map<number, Channel<unknown>>();
const eventListeners = new Map<string, Map<number, (payload: unknown) => void>>();
let handlerInstalled = false;
let nextListenerId = 1;

/** A progress channel: messages reach `onmessage` in the order the back end sent them. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  private nextIndex = 0;
  private readonly early = new Map<number, T>();

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
    channels.set(this.id, this as Channel<unknown>);
    installHandler();
  }

  /** @internal Called by the dispatcher; holds back messages that overtook earlier ones. */
  receive(index: number, message: T): void {
    if (!Number.isInteger(index) || index < this.nextIndex) return;
    this.early.set(index, message);
    while (this.early.has(this.nextIndex)) {
      const next = this.early.get(this.nextIndex) as T;
      this.early.delete(this.nextIndex);
      this.nextIndex += 1;
      try {
        this.onmessage(next);
      } catch (error) {
        console.warn("channel listener failed", error);
      }
    }
  }

  close(): void {
    channels.delete(this.id);
  }

  toJSON(): { __velmoraChannel: number } {
    return { __velmoraChannel: this.id };
  }
}

function handleDelivery(message: DeliveredMessage): void {
  if (!message || typeof message !== "object") return;
  if (message.kind === "channel") {
    channels.get(message.id)?.receive(message.index, message.message);
  } else if (message.kind === "event") {
    const listeners = eventListeners.get(message.event);
    if (!listeners) return;
    for (const listener of [...listeners.values()]) {
      try {
        listener(message.payload);
      } catch (error) {
        console.warn("event listener failed", error);
      }
    }
  }
}

function installHandler(): void {
  const ipc = dispatcher();
  if (!ipc || handlerInstalled) return;
  handlerInstalled = true;
  ipc.handler = handleDelivery;
  if (ipc.deliverRaw) ipc.rawHandler = handleRawDelivery;
  const pending = ipc.pending.splice(0);
  for (const message of pending) handleDelivery(message);
}

export type UnlistenFn = () => void;

/**
 * Subscribes to a back-end event. Resolves with the function that removes the subscription.
 */
export async function listen<T>(event: string, listener: (payload: T) => void): Promise<UnlistenFn> {
  installHandler();
  // The back end sends every event to every page and only hands out an id: it reads no
  // arguments, so the event's name goes past the contract, which lists none.
  const answer = await send("plugin:event|listen", { event });
  const eventId = typeof answer === "number" ? answer : null;
  const localId = nextListenerId++;
  let listeners = eventListeners.get(event);
  if (!listeners) {
    listeners = new Map();
    eventListeners.set(event, listeners);
  }
  listeners.set(localId, listener as (payload: unknown) => void);
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    dropListener(event, localId);
    void unlisten(event, eventId ?? localId);
  };
}

function dropListener(event: string, localId: number): void {
  const listeners = eventListeners.get(event);
  listeners?.delete(localId);
  if (listeners && listeners.size === 0) eventListeners.delete(event);
}

/** Tells the back end to stop sending an event subscription (by the id `listen` received). */
export async function unlisten(event: string, eventId: number): Promise<void> {
  try {
    await send("plugin:event|unlisten", { event, eventId });
  } catch {
    // The page no longer dispatches the event; a failed release only costs the back end a slot.
  }
}

/** The text of a failure, whether a command's error text or a thrown Error. */
export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
