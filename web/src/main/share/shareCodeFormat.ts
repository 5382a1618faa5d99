// The text form of a share code: "VM1." and the transfer payload's JSON, deflated (zlib format)
// and written in URL-safe Base64 without padding. Reading inflates as a stream and stops as soon as
// the text passes the payload limit, so a small code cannot unpack into a huge one.

export type ShareCodeReason = "size" | "version" | "invalid";

export class ShareCodeError extends Error {
  constructor(readonly reason: ShareCodeReason) {
    super(`Share code: ${reason}`);
    this.name = "ShareCodeError";
  }
}

export const SHARE_CODE_PREFIX = "VM1.";
export const SHARE_PAYLOAD_BYTES = 2_097_152;
/** The longest code, white space removed: the deflated payload's worst case in Base64, plus the prefix. */
export const SHARE_CODE_MAX_CHARS = Math.ceil(((SHARE_PAYLOAD_BYTES + 1024) * 4) / 3) + 4;
/** Pasted text beyond this is refused before its white space is removed. */
export const SHARE_TEXT_MAX_CHARS = SHARE_CODE_MAX_CHARS + 4096;

const BASE64_CHUNK = 16_384;
const OTHER_VERSION = /^VM\d+\./;
const BODY = /^[A-Za-z0-9_-]+$/;

type NativeBase64 = { toBase64?: (options: { alphabet: "base64url"; omitPadding: boolean }) => string };

function toBase64Url(bytes: Uint8Array): string {
  // The engine's own encoder where there is one; otherwise btoa over 16 KiB slices.
  const native = (bytes as NativeBase64).toBase64;
  if (typeof native === "function") return native.call(bytes, { alphabet: "base64url", omitPadding: true });
  let binary = "";
  for (let start = 0; start < bytes.length; start += BASE64_CHUNK)
    binary += String.fromCharCode(...bytes.subarray(start, start + BASE64_CHUNK));
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64Url(body: string): Uint8Array {
  const standard = body.replace(/-/g, "+").replace(/_/g, "/");
  const binary = atob(standard + "=".repeat((4 - (standard.length % 4)) % 4));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The code of a payload's JSON text; "size" when the text is over 2 MiB. */
export async function encodeShareCodeText(json: string): Promise<string> {
  const bytes = new TextEncoder().encode(json);
  if (bytes.length > SHARE_PAYLOAD_BYTES) throw new ShareCodeError("size");
  const deflated = new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate"))).arrayBuffer());
  return SHARE_CODE_PREFIX + toBase64Url(deflated);
}

async function inflateText(bytes: Uint8Array): Promise<string> {
  const reader = new Blob([bytes as BlobPart]).stream().pipeThrough(new DecompressionStream("deflate")).getReader();
  const decoder = new TextDecoder("utf-8", { fatal: true });
  let size = 0;
  let text = "";
  for (;;) {
    let chunk: ReadableStreamReadResult<Uint8Array>;
    try {
      chunk = await reader.read();
    } catch {
      throw new ShareCodeError("invalid");
    }
    if (chunk.done) break;
    size += chunk.value.length;
    if (size > SHARE_PAYLOAD_BYTES) {
      void reader.cancel().catch(() => undefined);
      throw new ShareCodeError("size");
    }
    try {
      text += decoder.decode(chunk.value, { stream: true });
    } catch {
      void reader.cancel().catch(() => undefined);
      throw new ShareCodeError("invalid");
    }
  }
  try {
    return text + decoder.decode();
  } catch {
    throw new ShareCodeError("invalid");
  }
}

/**
 * The payload object of a pasted code, checked for its kind ("scene" or "loadout") and version;
 * the payload's own fields are left to the transfer payload reader.
 */
export async function readShareCodeValue(text: string): Promise<Record<string, unknown>> {
  if (text.length > SHARE_TEXT_MAX_CHARS) throw new ShareCodeError("size");
  const code = text.replace(/\s+/g, "");
  if (code.length > SHARE_CODE_MAX_CHARS) throw new ShareCodeError("size");
  if (OTHER_VERSION.test(code) && !code.startsWith(SHARE_CODE_PREFIX)) throw new ShareCodeError("version");
  const body = code.slice(SHARE_CODE_PREFIX.length);
  if (!code.startsWith(SHARE_CODE_PREFIX) || !BODY.test(body)) throw new ShareCodeError("invalid");
  let bytes: Uint8Array;
  try {
    bytes = fromBase64Url(body);
  } catch {
    throw new ShareCodeError("invalid");
  }
  const json = await inflateText(bytes);
  let value: unknown;
  try {
    value = JSON.parse(json);
  } catch {
    throw new ShareCodeError("invalid");
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) throw new ShareCodeError("invalid");
  const payload = value as Record<string, unknown>;
  if (payload.kind !== "scene" && payload.kind !== "loadout") throw new ShareCodeError("invalid");
  if (payload.version !== 1) throw new ShareCodeError("version");
  return payload;
}
