// The sticker material rebuilt from the game's own maps: baked colour with worn alpha, glitter
// maps and the holographic spectrum stage.
import {
  DataTexture,
  LinearFilter,
  LinearMipmapLinearFilter,
  MeshStandardMaterial,
  NoColorSpace,
  RepeatWrapping,
  SRGBColorSpace,
  TextureLoader,
  type Texture,
} from "three";
import type { ServerContext } from "../../shared/modelCommands";
import { bakeInSlices, colourBakeRows, emptyGlitterMaps, glitterBakeRows, type GlitterMaps, type Pixels } from "./stickerBake";
import { readStickerParams } from "./stickerParams";
import { readStickerBytes, requestNativeSticker, type StickerMaterialAnswer } from "./nativeStickerRequest";
import { DECODE_FAILED, decodeStraightPixels } from "./straightPixels";
import { bakeColourInWorker, bakeGlitterInWorker, decodeInWorker, workersReady } from "./bakeJob";

export const HOLO_KEY = "velmora-native-sticker-holo-v1";
const ROLES = ["color", "wear", "scratches", "normal", "roughness", "glitterNormal", "glitterMask", "mask", "spectrum"] as const;
type Role = (typeof ROLES)[number];

/** A texture from image bytes through an object URL and the texture loader. */
async function bytesTexture(bytes: ArrayBuffer, srgb: boolean): Promise<Texture> {
  const address = URL.createObjectURL(new Blob([bytes], { type: "image/png" }));
  try {
    const texture = await new TextureLoader().loadAsync(address);
    texture.colorSpace = srgb ? SRGBColorSpace : NoColorSpace;
    texture.anisotropy = 8;
    return texture;
  } finally {
    URL.revokeObjectURL(address);
  }
}

function pixelTexture(data: Uint8ClampedArray, width: number, height: number, srgb: boolean, name: string): DataTexture {
  const texture = new DataTexture(new Uint8Array(data.buffer, data.byteOffset, data.byteLength), width, height);
  texture.name = name;
  texture.colorSpace = srgb ? SRGBColorSpace : NoColorSpace;
  texture.anisotropy = 8;
  // Rows are stored top first, like an image file.
  texture.flipY = true;
  texture.wrapS = texture.wrapT = RepeatWrapping;
  texture.magFilter = LinearFilter;
  texture.minFilter = LinearMipmapLinearFilter;
  texture.generateMipmaps = true;
  texture.needsUpdate = true;
  return texture;
}

interface Loaded {
  /** PNG bytes of the roles the bake reads. */
  bytes: Partial<Record<PixelRole, ArrayBuffer>>;
  textures: Partial<Record<Role, Texture>>;
}

/** Every role the bake and the material need, read in parallel; a failure releases the rest. */
async function loadRoles(answer: StickerMaterialAnswer, wear: number, glitter: boolean, holographic: boolean): Promise<Loaded> {
  const roles = ROLES.filter((role) => typeof answer.images[role] === "string");
  const needsPixels = (role: Role): role is PixelRole =>
    role === "color" || role === "wear" || (role === "scratches" && wear > 0) || (glitter && (role === "glitterNormal" || role === "glitterMask" || role === "normal" || role === "roughness"));
  const needsTexture = (role: Role) => role === "normal" || role === "roughness" || (holographic && (role === "mask" || role === "spectrum"));
  const loaded: Loaded = { bytes: {}, textures: {} };
  const work = roles.map(async (role) => {
    if (!needsPixels(role) && !needsTexture(role)) return;
    const bytes = await readStickerBytes(answer, answer.images[role]);
    if (needsTexture(role) && !(glitter && (role === "normal" || role === "roughness"))) {
      loaded.textures[role] = await bytesTexture(bytes, role === "spectrum");
    }
    if (needsPixels(role)) loaded.bytes[role] = bytes;
  });
  const results = await Promise.allSettled(work);
  const failed = results.find((result): result is PromiseRejectedResult => result.status === "rejected");
  if (failed) {
    for (const texture of Object.values(loaded.textures)) texture?.dispose();
    throw failed.reason;
  }
  return loaded;
}

type PixelRole = "color" | "wear" | "scratches" | "normal" | "roughness" | "glitterNormal" | "glitterMask";

interface BakeResult {
  width: number;
  height: number;
  colour: Uint8ClampedArray;
  glitter?: GlitterMaps;
}

interface BakeInput {
  bytes: Partial<Record<PixelRole, ArrayBuffer>>;
  tint: [number, number, number];
  saturation: number;
  wear: number;
  glitter: boolean;
}

/** The same bake on the page, in slices that yield, for where no worker runs. */
async function bakeOnPage(input: BakeInput, options: NativeStickerOptions): Promise<BakeResult> {
  const decoded = await Promise.all(Object.entries(input.bytes).map(async ([role, bytes]) => [role, await decodeStraightPixels(bytes)] as const));
  const pixels: Partial<Record<PixelRole, Pixels>> = Object.fromEntries(decoded);
  const colour = pixels.color as Pixels;
  const { width, height } = colour;
  const baked = new Uint8ClampedArray(width * height * 4);
  const colourInput = { colour, tint: input.tint, saturation: input.saturation, wear: input.wear, wearImage: pixels.wear, scratches: pixels.scratches };
  await bakeInSlices(height, colourBakeRows(colourInput, baked), options.budgetMs, options.signal);
  if (!input.glitter || !pixels.glitterNormal || !pixels.glitterMask) return { width, height, colour: baked };
  const maps = emptyGlitterMaps(width, height);
  const glitterInput = { width, height, glitterNormal: pixels.glitterNormal, glitterMask: pixels.glitterMask, normal: pixels.normal, roughness: pixels.roughness };
  await bakeInSlices(height, glitterBakeRows(glitterInput, maps), options.budgetMs, options.signal);
  return { width, height, colour: baked, glitter: maps };
}

/** Straight pixels of one image: decoded in a worker, or on the page where the worker leaves it. */
async function decodeRole(bytes: ArrayBuffer): Promise<Pixels> {
  const answer = await decodeInWorker(bytes);
  if (answer.pixels) return answer.pixels;
  if (answer.failure === "unsupported" && answer.bytes) return decodeStraightPixels(answer.bytes);
  throw new Error(DECODE_FAILED);
}

/** Straight pixels of the given roles, each image decoded by its own worker. */
async function decodeRoles(bytes: Partial<Record<PixelRole, ArrayBuffer>>, roles: PixelRole[]): Promise<Partial<Record<PixelRole, Pixels>>> {
  const present = roles.filter((role) => bytes[role] !== undefined);
  const decoded = await Promise.all(present.map(async (role) => [role, await decodeRole(bytes[role] as ArrayBuffer)] as const));
  return Object.fromEntries(decoded);
}

/**
 * Decoding and baking a large sticker takes seconds of CPU: workers decode the images side by side,
 * and each bake starts as soon as its own images are decoded, so that the colour bake runs while
 * the glitter images are still being decoded. The page only hands buffers around.
 */
async function bakeMaps(input: BakeInput, options: NativeStickerOptions): Promise<BakeResult> {
  if (options.onPage || !(await workersReady())) return bakeOnPage(input, options);
  const colourPixels = decodeRoles(input.bytes, ["color", "wear", "scratches"]);
  const colourJob = colourPixels.then(({ color, wear, scratches }) => {
    options.signal?.throwIfAborted();
    return bakeColourInWorker({ colour: color as Pixels, tint: input.tint, saturation: input.saturation, wear: input.wear, wearImage: wear, scratches });
  });
  // The colour image's size (known once it is decoded) is the size of the glitter maps.
  const size = colourPixels.then(({ color }) => ({ width: (color as Pixels).width, height: (color as Pixels).height }));
  const glitterJob = input.glitter
    ? Promise.all([decodeRoles(input.bytes, ["glitterNormal", "glitterMask", "normal", "roughness"]), size]).then(([pixels, { width, height }]) => {
        options.signal?.throwIfAborted();
        if (!pixels.glitterNormal || !pixels.glitterMask) return null;
        return bakeGlitterInWorker({ width, height, glitterNormal: pixels.glitterNormal, glitterMask: pixels.glitterMask, normal: pixels.normal, roughness: pixels.roughness });
      })
    : Promise.resolve(null);
  const [baked, glitter, { width, height }] = await Promise.all([colourJob, glitterJob, size]);
  options.signal?.throwIfAborted();
  if (!baked.colour || (glitter && !glitter.glitter)) throw new Error(DECODE_FAILED);
  return { width, height, colour: baked.colour, glitter: glitter?.glitter };
}

function addHolographicStage(material: MeshStandardMaterial, mask: Texture, spectrum: Texture, boost: number): void {
  material.onBeforeCompile = (shader) => {
    shader.uniforms.velmoraStickerMask = { value: mask };
    shader.uniforms.velmoraStickerSpectrum = { value: spectrum };
    shader.uniforms.velmoraStickerSfxBoost = { value: boost };
    shader.fragmentShader = shader.fragmentShader
      .replace("#include <common>", "#include <common>\nuniform sampler2D velmoraStickerMask;\nuniform sampler2D velmoraStickerSpectrum;\nuniform float velmoraStickerSfxBoost;")
      .replace(
        "#include <lights_physical_fragment>",
        [
          "{",
          "  vec4 stickerSfx = texture2D(velmoraStickerMask, vMapUv);",
          "  float stickerAngle = clamp(dot(normalize(normal), normalize(vViewPosition)), 0.0, 1.0);",
          "  vec2 spectrumUv = vec2(fract(stickerSfx.g + 0.7 * (1.0 - stickerAngle)), clamp(stickerSfx.b, 0.005, 0.995));",
          "  vec3 spectrum = texture2D(velmoraStickerSpectrum, spectrumUv).rgb;",
          "  diffuseColor.rgb = mix(diffuseColor.rgb, diffuseColor.rgb * spectrum * velmoraStickerSfxBoost * 1.65, stickerSfx.r);",
          "}",
          "#include <lights_physical_fragment>",
        ].join("\n"),
      );
  };
  material.customProgramCacheKey = () => HOLO_KEY;
}

export interface NativeStickerOptions {
  /** Slice budget of the bake on the page, in milliseconds. */
  budgetMs?: number;
  /** Bake on the page even where a worker could. */
  onPage?: boolean;
  signal?: AbortSignal;
}

/** Builds the native material of a sticker; throws with a user-facing text when it cannot. */
export async function buildNativeStickerMaterial(
  sticker: { id: string; wear?: number },
  name: string | undefined,
  source: ServerContext,
  options: NativeStickerOptions = {},
): Promise<MeshStandardMaterial> {
  const answer = await requestNativeSticker(source, sticker.id);
  return nativeMaterialFrom(answer, sticker, name, options);
}

export async function nativeMaterialFrom(
  answer: StickerMaterialAnswer,
  sticker: { id: string; wear?: number },
  name: string | undefined,
  options: NativeStickerOptions = {},
): Promise<MeshStandardMaterial> {
  const params = readStickerParams(answer.params);
  const wear = Math.min(1, Math.max(0, sticker.wear ?? 0));
  const holographic = params.holographic && typeof answer.images.mask === "string" && typeof answer.images.spectrum === "string";
  const glitter = params.glitter && typeof answer.images.glitterNormal === "string" && typeof answer.images.glitterMask === "string";
  const { bytes, textures } = await loadRoles(answer, wear, glitter, holographic);
  const made: Texture[] = [];
  try {
    const baked = await bakeMaps({ bytes, tint: params.tint, saturation: params.saturation, wear, glitter }, options);
    const { width, height } = baked;
    const colourMap = pixelTexture(baked.colour, width, height, true, "sticker colour");
    made.push(colourMap);
    let glitterMaps: { normal: Texture; roughness: Texture; metalness: Texture } | null = null;
    if (baked.glitter) {
      const maps = baked.glitter;
      glitterMaps = {
        normal: pixelTexture(maps.normal, width, height, false, "sticker glitter normal"),
        roughness: pixelTexture(maps.roughness, width, height, false, "sticker glitter roughness"),
        metalness: pixelTexture(maps.metalness, width, height, false, "sticker glitter metalness"),
      };
      made.push(glitterMaps.normal, glitterMaps.roughness, glitterMaps.metalness);
    }
    const normalMap = glitterMaps?.normal ?? textures.normal ?? null;
    const roughnessMap = glitterMaps?.roughness ?? textures.roughness ?? null;
    const material = new MeshStandardMaterial({
      name: name ?? sticker.id,
      map: colourMap,
      normalMap,
      roughnessMap,
      roughness: normalMap || roughnessMap ? 1 : params.roughness,
      metalnessMap: glitterMaps?.metalness ?? null,
      metalness: glitter || params.metallic ? 1 : 0,
      transparent: true,
      alphaTest: 0.06,
      depthWrite: true,
      polygonOffset: true,
      polygonOffsetFactor: -4,
      polygonOffsetUnits: -6,
    });
    material.color.setScalar(Math.sqrt(Math.max(0, params.colourBoost)));
    const keep = material as unknown as Record<string, unknown>;
    keep.nativeSticker_color = colourMap;
    if (glitterMaps) {
      keep.nativeSticker_glitterNormal = glitterMaps.normal;
      keep.nativeSticker_glitterRoughness = glitterMaps.roughness;
      keep.nativeSticker_glitterMetalness = glitterMaps.metalness;
    }
    for (const [role, texture] of Object.entries(textures)) keep[`nativeSticker_${role}`] = texture;
    if (holographic && textures.mask && textures.spectrum) addHolographicStage(material, textures.mask, textures.spectrum, params.sfxBoost);
    const roles = [...new Set([...Object.keys(bytes), ...Object.keys(textures)])];
    material.userData.nativeSticker = { id: sticker.id, roles, params: answer.params };
    return material;
  } catch (error) {
    for (const texture of [...made, ...Object.values(textures)]) texture?.dispose();
    throw error;
  }
}
