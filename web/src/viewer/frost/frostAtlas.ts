// The shared hoarfrost atlas: red a tiling crystal height field, green a 32-slice noise volume.
import { LinearFilter, LinearMipmapLinearFilter, MirroredRepeatWrapping, NoColorSpace, Texture, TextureLoader } from "three";

export const FROST_ATLAS_FAILED = "Could not load the frost texture. Please retry the export.";
const ATLAS = "assets/frost/hoarfrost-atlas-v2.png";

export const frostAtlas = new Texture();
frostAtlas.name = "Velmora hoarfrost height and noise";
frostAtlas.wrapS = frostAtlas.wrapT = MirroredRepeatWrapping;
frostAtlas.minFilter = LinearMipmapLinearFilter;
frostAtlas.magFilter = LinearFilter;
frostAtlas.colorSpace = NoColorSpace;
frostAtlas.anisotropy = 4;

/** 0 until the atlas has loaded, then 1; shared by every frost material. */
export const frostAtlasReady = { value: 0 };

let loading: Promise<void> | null = null;

function load(): Promise<void> {
  loading ??= new TextureLoader()
    .loadAsync(new URL(ATLAS, document.baseURI).href)
    .then((loaded) => {
      frostAtlas.image = loaded.image;
      frostAtlas.needsUpdate = true;
      frostAtlasReady.value = 1;
    })
    .catch((error: unknown) => {
      // Retried on the next use.
      loading = null;
      console.warn("frost atlas", error);
      throw new Error(FROST_ATLAS_FAILED);
    });
  return loading;
}

/** Resolves once the atlas is ready; aborting rejects with an "AbortError". */
export function waitForFrostAtlas(signal?: AbortSignal): Promise<void> {
  if (frostAtlasReady.value === 1) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const abort = () => reject(new DOMException("Export cancelled", "AbortError"));
    if (signal?.aborted) return abort();
    signal?.addEventListener("abort", abort, { once: true });
    load().then(resolve, reject);
  });
}
