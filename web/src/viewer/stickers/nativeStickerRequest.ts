// The game's own sticker material: asked of the resource server or of the back end, shared per
// source and sticker id.
import { isStickerId } from "../../model/accessories/record";
import { type ServerContext } from "../../shared/modelCommands";
import { parseServerModelKey, readServerManifest, readServerResourceFile, serverModelKey } from "../../shared/resourceAccess";
import { invoke, isDesktopEdition } from "../../shared/shell";
import { isPlainObject } from "../../shared/storage";
import type { StickerMaterial } from "../../shared/commands.generated";

export const INCOMPLETE = "The native sticker material is incomplete.";
export const NEEDS_SERVER = "Connect to the resource server to open stickers.";

/** The material's parameters, and its images as role → asset name. */
export type StickerMaterialAnswer = StickerMaterial;

const MAX_REMEMBERED = 64;
const requests = new Map<string, Promise<StickerMaterialAnswer>>();

const isTextMap = (value: unknown): value is Record<string, string> =>
  typeof value === "object" && value !== null && !Array.isArray(value) && Object.values(value).every((entry) => typeof entry === "string");

// A server's manifest passes through untyped.
function checkedAnswer(value: unknown, key: string): StickerMaterialAnswer {
  const answer = isPlainObject(value) ? value : {};
  if (!isTextMap(answer.params) || !isTextMap(answer.images) || typeof answer.images.color !== "string") throw new Error(INCOMPLETE);
  return { key, model: typeof answer.model === "string" ? answer.model : "material", params: answer.params, images: answer.images };
}

async function ask(source: ServerContext, id: string): Promise<StickerMaterialAnswer> {
  if (source.server) {
    const directory = `v1/sticker/${id}`;
    const { result } = await readServerManifest(source.server, directory);
    return checkedAnswer(result, serverModelKey(source.server, directory));
  }
  if (!isDesktopEdition()) throw new Error(NEEDS_SERVER);
  const answer = await invoke("prepare_local_sticker", { stickerId: id });
  // A material draws nothing without its colour image.
  if (typeof answer.images.color !== "string") throw new Error(INCOMPLETE);
  return answer;
}

export function requestNativeSticker(source: ServerContext, id: string): Promise<StickerMaterialAnswer> {
  // The id becomes a command argument or a server path: only a well-formed one may.
  if (!isStickerId(id)) return Promise.reject(new Error(INCOMPLETE));
  const cacheKey = `${source.server ?? "local"}\n${id}`;
  const known = requests.get(cacheKey);
  if (known) return known;
  const request = ask(source, id);
  requests.set(cacheKey, request);
  if (requests.size > MAX_REMEMBERED) requests.delete(requests.keys().next().value as string);
  // A failed request is forgotten so that a retry asks again.
  request.catch(() => {
    if (requests.get(cacheKey) === request) requests.delete(cacheKey);
  });
  return request;
}

export function forgetNativeStickers(): void {
  requests.clear();
}

/** The raw bytes of one image of a prepared sticker. */
export function readStickerBytes(material: StickerMaterialAnswer, asset: string): Promise<ArrayBuffer> {
  const server = parseServerModelKey(material.key);
  if (server) return readServerResourceFile({ baseUrl: server.address, directory: server.directory }, asset);
  return invoke("read_local_sticker", { key: material.key, asset });
}
