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
import { bakeInSlices, colourBakeRows, emptyGlitterMaps, glitterBakeRows, type ColourSettings, type GlitterInput, type GlitterMaps, type Pixels } from "./stickerBake";
import { placeGlitterBand, splitGlitter } from "./glitterBands";
import { readStickerParams } from "./stickerParams";
import { readStickerBytes, requestNativeSticker, type StickerMaterialAnswer } from "./nativeStickerRequest";
import { DECODE_FAILED, decodeStraightPixels } from "./straightPixels";
import { bakeColourInWorker, bakeColourPngInWorker, bakeGlitterInWorker, decodeInWorker, idleWorkers, workersReady } from "./bakeJob";
import { pngSize } from "./pngPixels";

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
  /** PNG bytes of the roles the bake reads, each as it arrives. */
  bytes: Partial<Record<PixelRole, Promise<ArrayBuffer>>>;
  /** Every read settled: the textures, or the first failure once the loaded ones are released. */
  textures: Promise<Partial<Record<Role, Texture>>>;
}

/** Every role the bake and the material need, read in parallel; the bake may start on each as it arrives. */
function loadRoles(answer: StickerMaterialAnswer, wear: number, glitter: boolean, holographic: boolean): Loaded {
  const roles = ROLES.filter((role) => typeof answer.images[role] === "string");
  const needsPixels = (role: Role): role is PixelRole =>
    role === "color" || role === "wear" || (role === "scratches" && wear > 0) || (glitter && (role === "glitterNormal" || role === "glitterMask" || role === "normal" || role === "roughness"));
  const needsTexture = (role: Role) => role === "normal" || role === "roughness" || (holographic && (role === "mask" || role === "spectrum"));
  const bytes: Loaded["bytes"] = {};
  const textures: Partial<Record<Role, Texture>> = {};
  const work = roles.map(async (role) => {
    if (!needsPixels(role) && !needsTexture(role)) return;
    const read = readStickerBytes(answer, answer.images[role]);
    // The glitter maps replace the relief images: those are read as pixels only.
    if (needsPixels(role)) bytes[role] = read;
    else textures[role] = await bytesTexture(await read, role === "spectrum");
    await read;
  });
  const settled = Promise.allSettled(work).then((results) => {
    const failed = results.find((result): result is PromiseRejectedResult => result.status === "rejected");
    if (failed) {
      for (const texture of Object.values(textures)) texture?.dispose();
      throw failed.reason;
    }
    return textures;
  });
  return { bytes, textures: settled };
}

type PixelRole = "color" | "wear" | "scratches" | "normal" | "roughness" | "glitterNormal" | "glitterMask";

interface BakeResult {
  width: number;
  height: number;
  colour: Uint8ClampedArray;
  glitter?: GlitterMaps;
}

interface BakeInput {
  bytes: Partial<Record<PixelRole, Promise<ArrayBuffer>>>;
  tint: [number, number, number];
  saturation: number;
  wear: number;
  glitter: boolean;
}

/** The same bake on the page, in slices that yield, for where no worker runs. */
async function bakeOnPage(input: BakeInput, options: NativeStickerOptions): Promise<BakeResult> {
  const decoded = await Promise.all(Object.entries(input.bytes).map(async ([role, bytes]) => [role, await decodeStraightPixels(await bytes)] as const));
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

/** The colour bake read straight from the colour PNG in a worker; a layout the worker leaves to the platform is decoded on the page first. */
async function bakeColourPng(bytes: ArrayBuffer, settings: ColourSettings): Promise<BakeResult> {
  const answer = await bakeColourPngInWorker(bytes, settings);
  if (answer.colour && answer.size) return { ...answer.size, colour: answer.colour };
  if (answer.failure !== "unsupported" || !answer.bytes) throw new Error(DECODE_FAILED);
  const colour = await decodeStraightPixels(answer.bytes);
  const baked = await bakeColourInWorker({ colour, ...settings });
  if (!baked.colour) throw new Error(DECODE_FAILED);
  return { width: colour.width, height: colour.height, colour: baked.colour };
}

/**
 * Decoding and baking a large sticker takes seconds of CPU: workers decode each image as soon as its
 * bytes arrive, side by side, and each bake starts as soon as its own images are decoded. Without a
 * wear or scratch image the colour is baked by the worker that decodes the colour image, row by row.
 * The page only hands buffers around.
 */
async function bakeMaps(input: BakeInput, options: NativeStickerOptions): Promise<BakeResult> {
  if (options.onPage || !(await workersReady())) return bakeOnPage(input, options);
  const aborted = <T>(value: T) => {
    options.signal?.throwIfAborted();
    return value;
  };
  const decode = (role: PixelRole) => input.bytes[role]?.then(aborted).then(decodeRole);
  const settings: ColourSettings = { tint: input.tint, saturation: input.saturation, wear: input.wear };
  // The header names the colour size (the glitter maps' size) before the bytes go to a worker.
  const colourBytes = (input.bytes.color as Promise<ArrayBuffer>).then(aborted).then((bytes) => ({ bytes, size: pngSize(new Uint8Array(bytes)) }));
  const colourJob: Promise<BakeResult> =
    !input.bytes.wear && !input.bytes.scratches
      ? colourBytes.then(({ bytes }) => bakeColourPng(bytes, settings))
      : Promise.all([colourBytes.then(({ bytes }) => decodeRole(bytes)), decode("wear"), decode("scratches")]).then(async ([colour, wearImage, scratches]) => {
          const baked = await bakeColourInWorker({ colour, ...aborted(settings), wearImage, scratches });
          if (!baked.colour) throw new Error(DECODE_FAILED);
          return { width: colour.width, height: colour.height, colour: baked.colour };
        });
  const size = () => colourBytes.then(({ size: named }) => named ?? colourJob.then(({ width, height }) => ({ width, height })));
  const glitterJob = input.glitter
    ? Promise.all([decode("glitterNormal"), decode("glitterMask"), decode("normal"), decode("roughness"), size()]).then(([glitterNormal, glitterMask, normal, roughness, { width, height }]) => {
        options.signal?.throwIfAborted();
        if (!glitterNormal || !glitterMask) return null;
        return bakeGlitter({ width, height, glitterNormal, glitterMask, normal, roughness });
      })
    : Promise.resolve(null);
  const [baked, glitter] = await Promise.all([colourJob, glitterJob]);
  options.signal?.throwIfAborted();
  return { ...baked, glitter: glitter ?? undefined };
}

/**
 * The glitter maps, split by rows over the idle workers where the images allow it: the first band is
 * baked over the whole images, the others over copies of their rows, which the page then copies
 * into place, a step a turn.
 */
async function bakeGlitter(input: GlitterInput): Promise<GlitterMaps> {
  const maps = (answer: { glitter?: GlitterMaps }) => {
    if (!answer.glitter) throw new Error(DECODE_FAILED);
    return answer.glitter;
  };
  const split = await splitGlitter(input, idleWorkers());
  if (!split) return maps(await bakeGlitterInWorker(input));
  const later = split.bands.map((band) => bakeGlitterInWorker(band.input).then(maps));
  const [whole, ...bands] = await Promise.all([bakeGlitterInWorker(input, [0, split.firstRows]).then(maps), ...later]);
  for (const [index, band] of bands.entries()) await placeGlitterBand(whole, input.width, split.bands[index].from, band);
  return whole;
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
  const loaded = loadRoles(answer, wear, glitter, holographic);
  const { bytes } = loaded;
  const baking = bakeMaps({ bytes, tint: params.tint, saturation: params.saturation, wear, glitter }, options);
  // A failed read is the error to report; the bake that waited for it fails too and is dropped.
  baking.catch(() => {});
  const textures = await loaded.textures;
  const made: Texture[] = [];
  try {
    const baked = await baking;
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
