// Parses a prepared model's bytes. A prepared model is self-contained: every buffer and image lives
// in the binary chunk or in a data: address. Anything else would make the page fetch an address
// chosen by the file, so such files are refused before the loader sees them.
import { LoadingManager } from "three";
import { GLTFLoader, type GLTF } from "three/examples/jsm/loaders/GLTFLoader.js";

export const MODEL_OUTSIDE_FILE = "Модель ссылается на внешний файл.";
export const MODEL_NOT_GLTF = "Файл модели не распознан как glTF.";

const GLB_MAGIC = 0x46546c67;
const JSON_CHUNK = 0x4e4f534a;

/** The glTF document of a GLB or glTF text, without parsing the rest. */
function readDocument(bytes: ArrayBuffer): unknown {
  const view = new DataView(bytes);
  let text: string;
  if (bytes.byteLength >= 20 && view.getUint32(0, true) === GLB_MAGIC) {
    const length = view.getUint32(12, true);
    if (view.getUint32(16, true) !== JSON_CHUNK || 20 + length > bytes.byteLength) throw new Error(MODEL_NOT_GLTF);
    text = new TextDecoder().decode(new Uint8Array(bytes, 20, length));
  } else {
    text = new TextDecoder().decode(bytes);
  }
  try {
    return JSON.parse(text);
  } catch {
    throw new Error(MODEL_NOT_GLTF);
  }
}

const isEmbedded = (uri: unknown) => uri === undefined || (typeof uri === "string" && uri.startsWith("data:"));

/** Throws unless every buffer and image of the document is embedded. */
export function checkEmbedded(bytes: ArrayBuffer): void {
  const document = readDocument(bytes) as { buffers?: { uri?: unknown }[]; images?: { uri?: unknown }[] } | null;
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

export async function parseModel(bytes: ArrayBuffer): Promise<GLTF> {
  checkEmbedded(bytes);
  return embeddedOnlyLoader().parseAsync(bytes, "");
}
