// The browser edition's bounded resource store in IndexedDB: downloads with time limits and
// progress, a single write queue, eviction of the least recently used files, and the cache calls
// the settings panel shares with the desktop's asset cache.
import { ResourceHttpError, fetchFromServer, type FetchMode, type ProgressListener, type ResourceStore } from "./resourceAccess";
import { readStored, writeStored } from "./storage";

export const RESOURCE_DATABASE = "velmora.assets.v1";
export const BROWSER_CACHE_LIMIT_KEY = "velmora.browser-cache-gb";
export const CAPACITY_EVENT = "velmora:cache-capacity";
const GIB = 1_073_741_824;
export const MAX_RESOURCE_BYTES = 268_435_456;
const ASSUMED_QUOTA = 53_687_091_200;
const DOWNLOAD_LIMIT_MS = 480_000;
export const STALL_LIMIT_MS = 30_000;
const STATUS_LIMIT_MS = 8_000;
const PROGRESS_BYTES = 131_072;
const PROGRESS_INTERVAL_MS = 300;
const BLOB_URL = /\/blobs\/([0-9a-f]{64})\.[^/]+$/;

const STALLED_TEXT = "The resource download stopped responding. Please retry.";
const INCOMPLETE_TEXT = "The downloaded model is incomplete. Please retry.";

export interface BrowserCacheStatus {
  limitGb: number;
  usedBytes: number;
  inUseBytes: number;
  pendingClear: boolean;
  capacityReached: boolean;
}

interface MetaRecord {
  url: string;
  size: number;
  touched: number;
}

// ---- database ----------------------------------------------------------------------------------

let opening: Promise<IDBDatabase> | null = null;

function openDatabase(): Promise<IDBDatabase> {
  if (!opening) {
    const attempt = new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open(RESOURCE_DATABASE, 1);
      request.onupgradeneeded = () => {
        const db = request.result;
        if (!db.objectStoreNames.contains("bytes")) db.createObjectStore("bytes");
        if (!db.objectStoreNames.contains("meta")) db.createObjectStore("meta", { keyPath: "url" });
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    // A failed open is forgotten so that the next use tries again.
    attempt.catch(() => {
      if (opening === attempt) opening = null;
    });
    opening = attempt;
  }
  return opening;
}

/** Runs `body` in one transaction and answers its result once the transaction committed. */
async function transact<T>(mode: IDBTransactionMode, body: (bytes: IDBObjectStore, meta: IDBObjectStore) => () => T): Promise<T> {
  const db = await openDatabase();
  return new Promise<T>((resolve, reject) => {
    const transaction = db.transaction(["bytes", "meta"], mode);
    const result = body(transaction.objectStore("bytes"), transaction.objectStore("meta"));
    transaction.oncomplete = () => {
      try {
        resolve(result());
      } catch (error) {
        reject(error);
      }
    };
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error ?? new DOMException("Transaction aborted", "AbortError"));
  });
}

// Stored records are not trusted: a damaged one counts with what can be read from it.
function readMeta(value: unknown): MetaRecord | null {
  if (typeof value !== "object" || value === null) return null;
  const record = value as Record<string, unknown>;
  if (typeof record.url !== "string") return null;
  const size = typeof record.size === "number" && Number.isFinite(record.size) && record.size >= 0 ? record.size : 0;
  const touched = typeof record.touched === "number" && Number.isFinite(record.touched) ? record.touched : 0;
  return { url: record.url, size, touched };
}

function allMeta(): Promise<MetaRecord[]> {
  return transact("readonly", (_, meta) => {
    let found: unknown[] = [];
    const request = meta.getAll();
    request.onsuccess = () => {
      found = Array.isArray(request.result) ? request.result : [];
    };
    return () => found.map(readMeta).filter((record): record is MetaRecord => record !== null);
  });
}

// ---- limit, capacity and the write queue --------------------------------------------------------

let capacityReached = false;
let writes: Promise<void> = Promise.resolve();

function enqueue(task: () => Promise<void>): Promise<void> {
  const run = writes.then(task).catch(() => {});
  writes = run;
  return run;
}

export function readBrowserCacheLimit(raw: string | null = readStored(BROWSER_CACHE_LIMIT_KEY)): number {
  const value = raw === null ? Number.NaN : Number(raw);
  if (Number.isNaN(value) || value === 0) return 5;
  return Math.min(50, Math.max(1, value));
}

async function effectiveLimit(): Promise<number> {
  let quota = 0;
  try {
    quota = (await navigator.storage?.estimate?.())?.quota ?? 0;
  } catch {
    quota = 0;
  }
  return Math.min(readBrowserCacheLimit() * GIB, (quota > 0 ? quota : ASSUMED_QUOTA) * 0.8);
}

function signalCapacity(): void {
  if (capacityReached) return;
  capacityReached = true;
  window.dispatchEvent(new Event(CAPACITY_EVENT));
}

/** Evicts the least recently used files until `incoming` fits; false when it never can. */
async function makeRoom(incoming: { url: string; size: number } | null): Promise<boolean> {
  const records = (await allMeta()).filter((record) => record.url !== incoming?.url).sort((a, b) => a.touched - b.touched);
  let total = records.reduce((sum, record) => sum + record.size, incoming?.size ?? 0);
  const limit = await effectiveLimit();
  if (incoming && total > limit) signalCapacity();
  if (incoming && incoming.size > limit) return false;
  const evicted: string[] = [];
  for (const record of records) {
    if (total <= limit) break;
    evicted.push(record.url);
    total -= record.size;
  }
  if (evicted.length > 0) {
    await transact("readwrite", (bytes, meta) => {
      for (const url of evicted) {
        bytes.delete(url);
        meta.delete(url);
      }
      return () => undefined;
    });
  }
  return true;
}

async function writeResource(url: string, data: ArrayBuffer): Promise<void> {
  if (!(await makeRoom({ url, size: data.byteLength }))) return;
  try {
    await transact("readwrite", (bytes, meta) => {
      bytes.put(data, url);
      meta.put({ url, size: data.byteLength, touched: Date.now() } satisfies MetaRecord);
      return () => undefined;
    });
  } catch (error) {
    if (error instanceof DOMException && error.name === "QuotaExceededError") signalCapacity();
  }
}

export async function readStoredResource(url: string): Promise<ArrayBuffer | null> {
  try {
    return await transact("readwrite", (bytes, meta) => {
      let found: ArrayBuffer | null = null;
      const data = bytes.get(url);
      data.onsuccess = () => {
        found = data.result instanceof ArrayBuffer ? data.result : null;
      };
      const record = meta.get(url);
      // Marking the read in the same transaction keeps eviction in the order of last use. The meta
      // request was made second, so the bytes' answer is in when it succeeds.
      record.onsuccess = () => {
        if (found && readMeta(record.result) !== null) meta.put({ url, size: found.byteLength, touched: Date.now() } satisfies MetaRecord);
        else found = null;
      };
      return () => found;
    });
  } catch {
    return null;
  }
}

export function storeResource(url: string, data: ArrayBuffer | Uint8Array): void {
  const copy = data instanceof Uint8Array ? data.slice().buffer : data;
  void enqueue(() => writeResource(url, copy));
}

export async function resourceCacheStatus(): Promise<BrowserCacheStatus> {
  const usedBytes = (await allMeta()).reduce((sum, record) => sum + record.size, 0);
  return { limitGb: readBrowserCacheLimit(), usedBytes, inUseBytes: 0, pendingClear: false, capacityReached };
}

export async function setResourceCacheLimit(gb: number): Promise<BrowserCacheStatus> {
  const limitGb = Math.min(50, Math.max(1, Math.round(Number.isFinite(gb) ? gb : 5)));
  writeStored(BROWSER_CACHE_LIMIT_KEY, String(limitGb));
  await enqueue(async () => {
    capacityReached = false;
    await makeRoom(null);
  });
  return resourceCacheStatus();
}

export async function clearResourceCache(): Promise<BrowserCacheStatus> {
  await enqueue(async () => {
    await transact("readwrite", (bytes, meta) => {
      bytes.clear();
      meta.clear();
      return () => undefined;
    });
    capacityReached = false;
  });
  return resourceCacheStatus();
}

/** Resolves when every queued write has finished. */
export function settledWrites(): Promise<void> {
  return writes;
}

// ---- downloads ----------------------------------------------------------------------------------

type Report = Parameters<ProgressListener>[0];

interface Download {
  answer: Promise<ArrayBuffer>;
  listeners: Set<ProgressListener>;
  last: Report | undefined;
}

const downloads = new Map<string, Download>();

async function sha256Hex(data: ArrayBuffer): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", data));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, "0")).join("");
}

function knownLength(response: Response): number | null {
  const declared = Number(response.headers.get("content-length"));
  const encoding = response.headers.get("content-encoding");
  return declared > 0 && (!encoding || encoding === "identity") ? declared : null;
}

async function download(url: string, refresh: boolean, report: (progress: Report) => void): Promise<ArrayBuffer> {
  const controller = new AbortController();
  let stopped: Error | null = null;
  const stop = () => {
    stopped ??= new Error(STALLED_TEXT);
    controller.abort();
  };
  const overall = setTimeout(stop, DOWNLOAD_LIMIT_MS);
  let stall = setTimeout(stop, STALL_LIMIT_MS);
  try {
    const response = await fetchFromServer(url, { credentials: "omit", cache: refresh ? "no-cache" : "default", signal: controller.signal });
    if (!response.ok) throw new ResourceHttpError(response.status, url);
    if (Number(response.headers.get("content-length")) > MAX_RESOURCE_BYTES) throw new Error("The model exceeds the browser size limit.");
    if (!response.body) throw new Error("The server returned an empty resource.");
    const total = knownLength(response);
    if (total === null || total >= PROGRESS_BYTES) report({ received: 0, total });
    const whole = total === null ? null : new Uint8Array(total);
    const parts: Uint8Array[] = [];
    let received = 0;
    let reportedAt = performance.now();
    const reader = response.body.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      clearTimeout(stall);
      stall = setTimeout(stop, STALL_LIMIT_MS);
      if (received + value.byteLength > (total ?? MAX_RESOURCE_BYTES) || received + value.byteLength > MAX_RESOURCE_BYTES) {
        await reader.cancel().catch(() => {});
        throw new Error("The resource exceeds its expected size.");
      }
      if (whole) whole.set(value, received);
      else parts.push(value);
      received += value.byteLength;
      const now = performance.now();
      if (received >= PROGRESS_BYTES && now - reportedAt >= PROGRESS_INTERVAL_MS) {
        reportedAt = now;
        report({ received, total });
      }
    }
    if (received === 0 || (total !== null && received !== total)) throw new Error(INCOMPLETE_TEXT);
    if (whole) return whole.buffer;
    const joined = new Uint8Array(received);
    let offset = 0;
    for (const part of parts) {
      joined.set(part, offset);
      offset += part.byteLength;
    }
    return joined.buffer;
  } catch (error) {
    throw stopped ?? error;
  } finally {
    clearTimeout(stall);
    clearTimeout(overall);
    report(null);
  }
}

async function statusRequest(url: string): Promise<ArrayBuffer> {
  const response = await fetchFromServer(url, { credentials: "omit", cache: "no-store", signal: AbortSignal.timeout(STATUS_LIMIT_MS) });
  if (!response.ok) throw new ResourceHttpError(response.status, url);
  const tooLarge = "The response exceeds the browser size limit.";
  if (Number(response.headers.get("content-length")) > MAX_RESOURCE_BYTES) throw new Error(tooLarge);
  const body = await response.arrayBuffer();
  if (body.byteLength > MAX_RESOURCE_BYTES) throw new Error(tooLarge);
  return body;
}

/** One shared download per URL: checked against its blob name, then queued for storing. */
function sharedDownload(url: string, refresh: boolean): Download {
  const running = downloads.get(url);
  if (running) return running;
  const shared: Download = { answer: Promise.resolve(new ArrayBuffer(0)), listeners: new Set(), last: undefined };
  shared.answer = (async () => {
    const data = await download(url, refresh, (progress) => {
      shared.last = progress;
      for (const listener of shared.listeners) listener(progress);
    });
    const blob = BLOB_URL.exec(url);
    if (blob && (await sha256Hex(data)) !== blob[1]) throw new Error(INCOMPLETE_TEXT);
    storeResource(url, data);
    return data;
  })();
  downloads.set(url, shared);
  void shared.answer.then(
    () => downloads.delete(url),
    () => downloads.delete(url),
  );
  return shared;
}

export async function fetchResource(url: string, mode: FetchMode = "immutable", progress?: ProgressListener): Promise<ArrayBuffer> {
  const stored = mode === "status" ? null : await readStoredResource(url);
  if (mode === "cached") {
    if (stored) return stored;
    throw new Error("No offline copy is available yet.");
  }
  if (mode === "immutable" && stored) return stored;
  if (mode === "status") return statusRequest(url);
  const shared = sharedDownload(url, mode === "refresh");
  if (progress) {
    shared.listeners.add(progress);
    if (shared.last !== undefined) progress(shared.last);
  }
  try {
    return await shared.answer;
  } catch (error) {
    if (mode === "refresh" && stored) return stored;
    throw error;
  } finally {
    if (progress) shared.listeners.delete(progress);
  }
}

/** The store the browser edition installs with `setResourceStore`. */
export const browserResourceStore: ResourceStore = { fetchResource, readStoredResource, storeResource };
