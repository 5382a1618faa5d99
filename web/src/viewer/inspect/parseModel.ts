// Parses a prepared model's bytes. A prepared model is self-contained: every buffer and image lives
// in the binary chunk or in a data: address. Anything else would make the page fetch an address
// chosen by the file, so such files are refused before the loader sees them.
import { LoadingManager } from "three";
import { GLTFLoader, type GLTF, type GLTFLoaderPlugin, type GLTFParser } from "three/examples/jsm/loaders/GLTFLoader.js";

export const MODEL_OUTSIDE_FILE = "Модель ссылается на внешний файл.";
export const MODEL_NOT_GLTF = "Файл модели не распознан как glTF.";

const GLB_MAGIC = 0x46546c67;
const JSON_CHUNK = 0x4e4f534a;
const BIN_CHUNK = 0x004e4942;

/** Where a GLB's binary chunk lies in the file's bytes. */
interface BinaryChunk {
  start: number;
  length: number;
}

interface Container {
  /** The glTF document's text. */
  text: string;
  /** Null for glTF text, or a GLB the loader should read itself (not version 2, no binary chunk). */
  binary: BinaryChunk | null;
}

function readContainer(bytes: ArrayBuffer): Container {
  const view = new DataView(bytes);
  if (bytes.byteLength < 20 || view.getUint32(0, true) !== GLB_MAGIC) return { text: new TextDecoder().decode(bytes), binary: null };
  const length = view.getUint32(12, true);
  if (view.getUint32(16, true) !== JSON_CHUNK || 20 + length > bytes.byteLength) throw new Error(MODEL_NOT_GLTF);
  const text = new TextDecoder().decode(new Uint8Array(bytes, 20, length));
  const next = 20 + length;
  let binary: BinaryChunk | null = null;
  if (view.getUint32(4, true) === 2 && next + 8 <= bytes.byteLength && view.getUint32(next + 4, true) === BIN_CHUNK) {
    const chunk = { start: next + 8, length: view.getUint32(next, true) };
    if (chunk.start + chunk.length <= bytes.byteLength) binary = chunk;
  }
  return { text, binary };
}

/** The glTF document of a GLB or glTF text, without parsing the rest. */
function readDocument(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new Error(MODEL_NOT_GLTF);
  }
}

const isEmbedded = (uri: unknown) => uri === undefined || (typeof uri === "string" && uri.startsWith("data:"));

/** Throws unless every buffer and image of the document is embedded. */
export function checkEmbedded(bytes: ArrayBuffer): void {
  checkDocument(readDocument(readContainer(bytes).text));
}

function checkDocument(parsed: unknown): void {
  const document = parsed as { buffers?: { uri?: unknown }[]; images?: { uri?: unknown }[] } | null;
  if (!document || typeof document !== "object") throw new Error(MODEL_NOT_GLTF);
  for (const entry of [...(document.buffers ?? []), ...(document.images ?? [])]) {
    if (!isEmbedded(entry?.uri)) throw new Error(MODEL_OUTSIDE_FILE);
  }
}

function embeddedOnlyLoader(): GLTFLoader {
  const manager = new LoadingManager();
  // Second line of defence: nothing but data: and blob: (the loader's own image copies) is fetched.
  manager.setURLModifier((url) => {
    if (url.startsWith("data:") || url.startsWith("blob:")) return url;
    throw new Error(MODEL_OUTSIDE_FILE);
  });
  return new GLTFLoader(manager);
}

/**
 * Serves the views of the GLB's own buffer straight from the file's bytes: the loader would first
 * copy the whole binary chunk (the size of the model) and then cut each view from that copy.
 */
function binaryChunkViews(bytes: ArrayBuffer, chunk: BinaryChunk) {
  return (parser: GLTFParser): GLTFLoaderPlugin => ({
    name: "velmora_glb_views",
    loadBufferView: (index: number) => {
      const view = parser.json.bufferViews?.[index];
      if (!view || view.buffer !== 0 || parser.json.buffers?.[0]?.uri !== undefined) return null;
      const start = chunk.start + (view.byteOffset ?? 0);
      // As the loader's own cut: never past the chunk.
      return Promise.resolve(bytes.slice(start, Math.min(start + (view.byteLength ?? 0), chunk.start + chunk.length)));
    },
  });
}

export async function parseModel(bytes: ArrayBuffer): Promise<GLTF> {
  const container = readContainer(bytes);
  checkDocument(readDocument(container.text));
  const loader = embeddedOnlyLoader();
  if (!container.binary) return loader.parseAsync(bytes, "");
  return loader.register(binaryChunkViews(bytes, container.binary)).parseAsync(container.text, "");
}
