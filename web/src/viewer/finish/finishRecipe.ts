// Turns a finish reference (the game's paint material and paint inputs) into the recipe that the
// finish shader draws: style, colours, texture slots and pattern placement ranges.
import { findFinishImage, type FinishSource, type ImageGroup } from "./finishImages";
import { numberParameter, readMaterialParameters, vectorParameter, type MaterialParameters } from "./materialParameters";

export type Vec2 = [number, number];
export type Vec3 = [number, number, number];
export type Vec4 = [number, number, number, number];

/** Style 10 gloves: four detail layers blended by a layer mask. */
export interface LegacyGloveRecipe {
  details: (string | null)[];
  scale: Vec4;
  blackPoint: Vec4;
  roughnessContrast: Vec4;
  roughnessBrightness: Vec4;
  metalness: Vec4;
  curvaturePower: Vec4;
  wearBoost: Vec4;
  wearBleach: Vec4;
  damageBleach: Vec4;
  damageMin: Vec4;
  damageMax: Vec4;
  wearExponent: number;
  patternMode: number;
  paintThickness: number;
  paintDurability: number;
  patternRoughness: number;
  patternMetalness: number;
  grungeScale: number;
}

export interface ModernGloveLayer {
  albedo: string | null;
  tintMask: string | null;
  tintAmount: number;
  uvScale: Vec2;
  uvOffset: Vec2;
  metalness: number;
  /** brightness, contrast, saturation, roughness */
  grade: Vec4;
  /** damage UV scale, height-blend softness, metalness, substrate brightness */
  damage: Vec4;
  surfaceTint: Vec4;
  substrateTint: Vec4;
  substrate: string | null;
  damageHeight: string | null;
}

/** Style 11 gloves: textile surfaces chosen by a material-ID atlas. */
export interface ModernGloveRecipe {
  materialIds: string;
  layers: ModernGloveLayer[];
  idTints: Vec4[];
  patternRespectsTint: number;
}

export interface FinishRecipe {
  glove: boolean;
  modern: boolean;
  style: number;
  palette: Vec3[];
  scale: Vec2;
  rotation: Vec2;
  x: Vec2;
  y: Vec2;
  center: Vec2;
  pattern: string | null;
  glovePatternCoverage: string | null;
  regions: string | null;
  splitWearMask: boolean;
  cavity: string | null;
  wear: string | null;
  normal: string | null;
  paintRoughness: string | null;
  paintMetalness: string | null;
  paintEffects: string | null;
  pearlescence: number;
  glitter: number;
  ambientOcclusion: string | null;
  anodized: boolean;
  stock: string | null;
  grunge: string | null;
  fadeRamp: boolean;
  projectionScale: number;
  legacyGlove: LegacyGloveRecipe | null;
  modernGlove: ModernGloveRecipe | null;
  patternedGlove: boolean;
  glovePatternIndex: number;
  glovePatternColors: Vec3[];
  glovePatternFlags: number[];
  glovePatternColor: Vec3;
  glovePatternIsMask: boolean;
  gloveUsesTintId: boolean;
  overlayStrength: number;
  overlayBrightness: number;
  overlayUsesPatternUv: number;
  roughness: number;
  colorBrightness: number;
  clampPattern: [boolean, boolean];
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export function srgbToLinear(c: number): number {
  return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
}

const vec = <T extends number[]>(values: number[], length: number) => values.slice(0, length) as T;

function legacyGloveRecipe(P: MaterialParameters, image: (...names: string[]) => string | null): LegacyGloveRecipe {
  const layer = (name: string, fallback: number): Vec4 => [1, 2, 3, 4].map((n) => numberParameter(P, name + n, fallback)) as Vec4;
  const damage = [1, 2, 3, 4].map((n) => vectorParameter(P, `g_vDamageLevels${n}`, [0.06, 0.4]));
  return {
    details: [1, 2, 3, 4].map((n) => image(`TextureDetail${n}`, `g_tDetail${n}`)),
    scale: layer("g_fDetailScale", 1),
    blackPoint: layer("g_fDetailBlackPoint", 0),
    roughnessContrast: layer("g_fDetailRoughnessContrast", 0),
    roughnessBrightness: layer("g_fDetailRoughnessBrightness", 1),
    metalness: layer("g_fDetailMetalness", 0),
    curvaturePower: layer("g_fCurvaturePower", 2),
    wearBoost: layer("g_fCurvatureWearBoost", 0),
    wearBleach: layer("g_fWearBleaching", 0),
    damageBleach: layer("g_fDamageBleaching", 0),
    damageMin: damage.map((pair) => pair[0]) as Vec4,
    damageMax: damage.map((pair) => pair[1]) as Vec4,
    wearExponent: numberParameter(P, "g_fWearExponent", 1),
    patternMode: numberParameter(P, "g_nPatternMode", 0),
    paintThickness: numberParameter(P, "g_fPaintThickness", 1),
    paintDurability: numberParameter(P, "g_fPaintDurability", 0),
    patternRoughness: numberParameter(P, "g_fPatternRoughnessBrightness", 1),
    patternMetalness: numberParameter(P, "g_fPatternMetalness", 0),
    grungeScale: numberParameter(P, "g_fGrungeTexCoordScale", 1),
  };
}

function modernGloveRecipe(P: MaterialParameters, image: (...names: string[]) => string | null): ModernGloveRecipe | null {
  const materialIds = image("TextureObjectMaterialId", "g_tLayerId");
  if (!materialIds) return null;
  const layers = [1, 2, 3, 4].map((n): ModernGloveLayer => {
    const tintText = P.get(`TextureSurfaceTintMask${n}`);
    const constantTint = tintText !== undefined && tintText.trimStart().startsWith("[");
    const metalness = vectorParameter(P, `TextureSurfaceMetalness${n}`, [0])[0];
    const roughness = vectorParameter(P, `TextureSurfaceRoughness${n}`, [metalness >= 0.5 ? 0.43 : 0.73])[0];
    return {
      albedo: image(`TextureSurfaceAlbedo${n}`, `g_tSurface${n}`),
      tintMask: constantTint ? null : image(`TextureSurfaceTintMask${n}`),
      tintAmount: constantTint ? clamp(vectorParameter(P, `TextureSurfaceTintMask${n}`, [1])[0], 0, 1) : 1,
      uvScale: vec<Vec2>(vectorParameter(P, `g_vUvScale${n}`, [4, 4]), 2),
      uvOffset: vec<Vec2>(vectorParameter(P, `g_vUvOffset${n}`, [0, 0]), 2),
      metalness,
      grade: [
        numberParameter(P, `g_fSurfaceColorBrightness${n}`, 1),
        numberParameter(P, `g_fSurfaceColorContrast${n}`, 1),
        numberParameter(P, `g_fSurfaceColorSaturation${n}`, 1),
        roughness,
      ],
      damage: [
        numberParameter(P, `g_fDamageUvScale${n}`, 4),
        numberParameter(P, `g_fDamageHeightBlendSoftness${n}`, 0.3),
        metalness,
        numberParameter(P, `g_fSubstrateColorBrightness${n}`, 1),
      ],
      surfaceTint: vec<Vec4>(vectorParameter(P, `g_vSurfaceColorTint${n}`, [1, 1, 1, 0]), 4),
      substrateTint: vec<Vec4>(vectorParameter(P, `g_vSubstrateColorTint${n}`, [1, 1, 1, 0]), 4),
      substrate: image(`TextureSubstrateAlbedo${n}`),
      damageHeight: image(`TextureDamageHeight${n}`),
    };
  });
  if (!layers.some((layer) => layer.albedo)) return null;
  return {
    materialIds,
    layers,
    idTints: [1, 2, 3, 4, 5, 6, 7, 8].map((n) => vec<Vec4>(vectorParameter(P, `g_vId${n}Color`, [1, 1, 1, 0]), 4)),
    patternRespectsTint: numberParameter(P, "g_fPatternPaintRespectsTintMask", 0),
  };
}

/** "fade….*" inside a folder "anodized_air" / a path inside a folder "knife". */
function fileInFolder(path: string | undefined, folder: string, filePrefix?: string): boolean {
  if (!path) return false;
  const parts = path.replace(/\\/g, "/").toLowerCase().split("/");
  const file = parts.pop() ?? "";
  if (!parts.includes(folder)) return false;
  return filePrefix === undefined || (file.startsWith(filePrefix) && file.includes("."));
}

/** The recipe of one finish reference. */
export function buildFinishRecipe(source: FinishSource): FinishRecipe {
  const P = readMaterialParameters(source.vmat);
  const I = readMaterialParameters(source.inputs);
  const find = (group: ImageGroup, from: MaterialParameters, names: string[], literal: string[] = []) =>
    findFinishImage(source, group, [...names.map((name) => from.get(name)), ...literal]);
  const paint = (...names: string[]) => find("paint", P, names);
  const inputs = (...names: string[]) => find("inputs", I, names);
  const num = (name: string, fallback: number) => numberParameter(P, name, fallback);
  const on = (name: string, fallback: number) => num(name, fallback) !== 0;

  const glove = (P.get("shader") ?? "").toLowerCase().includes("customglove") || source.style === null;
  const modern = glove && P.has("TextureObjectMaterialId");
  const style = modern
    ? 11
    : glove
      ? 10
      : source.vmat.includes("/so_extended_template.vmat")
        ? 12
        : num("F_PAINT_STYLE", Math.max(0, (source.style ?? 1) - 1));

  const colour = (name: string, fallback: number) => vec<Vec3>(vectorParameter(P, name, [fallback, fallback, fallback]), 3);
  let palette: Vec3[];
  if (modern) palette = [1, 2, 3, 4, 5, 6, 7, 8].map((n) => colour(`g_vId${n}Color`, 0.83));
  else if (glove) palette = [1, 2, 3, 4, 5, 6, 7, 8].map((n) => colour(`g_vColorTint${n}`, 0.55));
  else {
    const four = [0, 1, 2, 3].map((n) => colour(`g_vColor${n}`, 0.55));
    palette = [...four, ...four.map((c) => [...c] as Vec3)];
  }
  if (style !== 10) palette = palette.map((c) => c.map(srgbToLinear) as Vec3);

  let scale: Vec2;
  if (modern) scale = vec<Vec2>(vectorParameter(P, "g_vPatternTexCoordScale", [1, 1]), 2);
  else if (glove) scale = [num("g_fPatternTexCoordScale", 1), num("g_fPatternTexCoordScale", 1)];
  else {
    const weaponScale = on("g_bIgnoreWeaponSizeScale", 0) ? 1 : numberParameter(I, "g_flUvScale1", 1);
    const s = num("g_flPatternTexCoordScale", 1) * weaponScale;
    scale = [s, s];
  }

  const noSpread = style === 6 || style === 8 || style === 9;
  const r = num(glove ? "g_fPatternTexCoordRotation" : "g_flPatternTexCoordRotation", 0);
  const rotation: Vec2 = [
    num("g_flPatternTexCoordRotation_X_Min", r),
    num("g_flPatternTexCoordRotation_X_Max", glove || noSpread ? r : r + 360),
  ];
  const [ox, oy] = vectorParameter(P, glove && !modern ? "g_fPatternTexCoordOffset" : "g_vPatternTexCoordOffset", [0, 0]);
  const spread = noSpread || (modern && num("F_PATTERN_PAINT", 0) === 1) ? 0 : 1;
  const x: Vec2 = [num("g_vPatternTexCoordOffset_X_Min", ox), num("g_vPatternTexCoordOffset_X_Max", ox + spread)];
  const y: Vec2 = [num("g_vPatternTexCoordOffset_Y_Min", oy), num("g_vPatternTexCoordOffset_Y_Max", oy + spread)];
  const center: Vec2 = modern ? vec<Vec2>(vectorParameter(P, "g_vPatternTexCoordCenter", [0.5, 0.5]), 2) : style === 10 ? [0, 0] : [0.5, 0.5];

  const patternColourImage = modern ? paint("TexturePatternColor", "TexturePatternAlbedo") : null;
  const pattern = modern ? (patternColourImage ?? paint("TexturePatternTranslucency")) : paint("TexturePattern", "g_tPattern", "g_tOverlay");
  const glovePatternCoverage = modern && patternColourImage ? paint("TexturePatternTranslucency") : null;

  const tintIds = modern ? paint("TextureObjectTintId") : null;
  let regions: string | null;
  if (modern) regions = tintIds ?? paint("TextureObjectMaterialId");
  else if (glove) regions = paint("TextureLayerMask", "g_tLayerMask");
  else regions = paint("TextureMasks1", on("g_bOverrideDefaultMasks", 0) ? "g_tPaintByNumberMasks" : "g_tMasks") ?? inputs("TextureMasks1", "g_tMasks");

  const splitWearMask = !glove && numberParameter(I, "F_SEPARATE_CHANNEL_INPUTS", 0) !== 0;
  let cavity: string | null;
  if (modern) cavity = paint("TextureObjectHighTouchMask", "TextureObjectAmbientOcclusion");
  else if (glove) cavity = paint("TextureSurfaceProperties", "g_tSurface", "g_tSurfaceProperties");
  else if (splitWearMask) cavity = inputs("TextureNoPaint1");
  else cavity = inputs("TextureAmbientOcclusion1", "g_tAmbientOcclusion");

  const wear =
    find("paint", P, ["TextureWear", "g_tWear"], ["paint_wear.png"]) ?? (glove ? (paint("TextureGrunge1") ?? paint("TextureGrime1")) : null);

  let normal: string | null = null;
  let paintRoughness: string | null = null;
  let paintMetalness: string | null = null;
  let paintEffects: string | null = null;
  if (modern) {
    normal = paint("TextureObjectNormal");
    paintRoughness = paint("TexturePatternRoughness");
    paintMetalness = paint("TexturePatternMetalness");
  } else if (!glove) {
    if (on("g_bUseNormalMap", 1)) normal = paint("TexturePaintNormal", "TexturePatternNormal", "TextureNormal", "g_tPaintNormal", "g_tNormal");
    if (on("g_bUseRoughness", 1)) paintRoughness = paint("TexturePaintRoughness", "g_tPaintRoughness");
    if (on("g_bUseMetalness", 1)) paintMetalness = paint("TexturePaintMetalness", "g_tPaintMetalness");
    if (on("g_bUsePearlescenceMask", 1)) paintEffects = paint("TexturePearlescenceMask", "g_tPearlescenceMask");
  }

  let ambientOcclusion: string | null = null;
  if (modern) ambientOcclusion = paint("TextureObjectAmbientOcclusion");
  else if (!glove) {
    const own = on("g_bOverrideAmbientOcclusion", 1) ? paint("TextureFinalAmbientOcclusion", "g_tFinalAmbientOcclusion") : null;
    ambientOcclusion = own ?? inputs("TextureAmbientOcclusion1", "g_tAmbientOcclusion");
  }

  const anodized = style === 4 && !!pattern && !!regions && !!cavity && !!wear && !splitWearMask;
  const fadeRamp = style === 5 && fileInFolder(P.get("TexturePattern"), "anodized_air", "fade") && fileInFolder(I.get("TexturePosition1"), "knife");
  const image = (...names: string[]) => paint(...names);
  const paletteIndices = vectorParameter(P, "g_vPatternPaletteIndices", [1, 2, 3, 4]).slice(0, 4);

  return {
    glove,
    modern,
    style,
    palette,
    scale,
    rotation,
    x,
    y,
    center,
    pattern,
    glovePatternCoverage,
    regions,
    splitWearMask,
    cavity,
    wear,
    normal,
    paintRoughness,
    paintMetalness,
    paintEffects,
    pearlescence: glove ? 0 : num("g_flPearlescentScale", 0),
    glitter: !glove && paintEffects ? clamp(num("g_fGlitterIntensity", 0), 0, 1) : 0,
    ambientOcclusion,
    anodized,
    stock: anodized ? inputs("TextureColor1", "g_tColor") : null,
    grunge: anodized ? paint("TextureGrunge", "g_tGrunge") : null,
    fadeRamp,
    projectionScale: 1 / (0.0254 * Math.max(1, numberParameter(I, "g_flWeaponLength1", 32))),
    legacyGlove: style === 10 ? legacyGloveRecipe(P, image) : null,
    modernGlove: modern ? modernGloveRecipe(P, image) : null,
    patternedGlove: glove && !!pattern && num("F_PATTERN", 0) === 1,
    glovePatternIndex: num("g_nPatternReplaceIndex", 1) - 1,
    glovePatternColors: paletteIndices.map((n) => [...palette[clamp(Math.floor(n) - 1, 0, 7)]] as Vec3),
    glovePatternFlags: [1, 2, 3, 4, 5, 6, 7, 8].map((n) => num(`g_bId${n}Pattern`, 0)),
    glovePatternColor: vec<Vec3>(vectorParameter(P, "TexturePatternColor", [0.2, 0.3, 0.55]), 3),
    glovePatternIsMask: modern && !patternColourImage,
    gloveUsesTintId: !!tintIds,
    overlayStrength: on("g_bUseOverlay", 0) ? num("g_fOverlayStrength", 1) : 0,
    overlayBrightness: num("g_fOverlayBrightness", 1),
    overlayUsesPatternUv: num("g_bOverlayUsesPatternUVs", 1),
    roughness: clamp(num("g_flPaintRoughness", glove ? 0.73 : 0.36), 0.04, 1),
    colorBrightness: glove ? 1 : Math.max(0, num("g_flColorBrightness", 1)),
    clampPattern: [num("g_nPatternTextureHorizontalSampling", 0) !== 0, num("g_nPatternTextureVerticalSampling", 0) !== 0],
  };
}
