// GLSL of the finish stages. The code is inserted next to named chunks of three.js's standard
// material; `SHADER_ANCHORS` lists every chunk relied on so an upgrade that renames one fails a test.

export const SHADER_ANCHORS = {
  vertex: ["#include <common>", "#include <begin_vertex>"],
  fragment: [
    "#include <common>",
    "#include <map_fragment>",
    "#include <roughnessmap_fragment>",
    "#include <metalnessmap_fragment>",
    "#include <transmission_fragment>",
  ],
} as const;

const HELPERS = /* glsl */ `
float vfLuminance(vec3 c) { return dot(c, vec3(0.2125, 0.7154, 0.0721)); }
float vfMax3(vec3 c) { return max(c.r, max(c.g, c.b)); }
vec3 vfFromSrgb(vec3 c) {
  return mix(c / 12.92, pow((max(c, vec3(0.0)) + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}
vec3 vfLayer(vec3 m, vec3 c0, vec3 c1, vec3 c2, vec3 c3) { return mix(mix(mix(c0, c1, m.r), c2, m.g), c3, m.b); }
`;

export const ANODIZED_FUNCTION = /* glsl */ `
struct AnodizedFinish { vec3 colour; float roughness; float exposed; };
AnodizedFinish compositeAnodized(vec4 pattern, vec3 regions, vec3 stock, float ambient, float noPaint, float wearNoise,
    vec3 grunge, float wear, float paintRoughness, vec3 base, vec3 red, vec3 green, vec3 blue) {
  vec3 channels = pattern.rgb * regions.r;
  vec3 paint = mix(base, red, channels.r);
  paint = mix(paint, green, channels.g);
  paint = mix(paint, blue, channels.b);
  paint = mix(paint, green, regions.g);
  paint = mix(paint, blue, regions.b);
  float cavity = vfFromSrgb(vec3(ambient)).r;
  float signal = (noPaint + wearNoise * cavity) * (1.0 + 6.0 * wear);
  float chips = smoothstep(0.58, 0.68, signal);
  float exposed = max(1.0 - regions.r, chips);
  float chrome = smoothstep(0.0, 0.01, chips) * regions.r;
  float dirt = 0.25 * pow(1.0 - cavity, 4.0) + 0.75 * wear;
  vec3 dirtTint = mix(vec3(1.0), grunge, dirt);
  vec3 coat = mix(mix(stock, paint, regions.r), vec3(0.38, 0.37, 0.35), chrome);
  vec3 tint = coat * mix(dirtTint, vec3(1.0), chrome);
  float peak = max(0.0003, vfMax3(tint));
  float albedo = mix(min(0.08, vfLuminance(coat)), 1.0, pow(peak, 1.321928));
  vec3 aged = mix(tint, max(vec3(0.0003), tint) * albedo / peak, wear);
  float shape = max(0.0, 1.0 - 2.0 * pattern.a);
  float patternRoughness = pattern.a < 0.5 ? 0.15 + 0.85 * shape * shape : paintRoughness;
  float coatRoughness = mix(patternRoughness, paintRoughness, max(exposed, max(regions.g, regions.b)));
  float wornRoughness = mix(coatRoughness, 0.35, chrome) + 0.2 * (1.0 - vfLuminance(dirtTint));
  return AnodizedFinish(mix(aged, stock, exposed), min(1.0, wornRoughness), exposed);
}
`;

export const COMMON_DECLARATIONS = HELPERS + ANODIZED_FUNCTION;

export const FINISH_DECLARATIONS = /* glsl */ `
uniform sampler2D vfPattern;
uniform sampler2D vfRegions;
uniform sampler2D vfCavity;
uniform sampler2D vfWearMap;
uniform sampler2D vfPaintRoughnessMap;
uniform sampler2D vfPaintMetalnessMap;
uniform sampler2D vfGloveCoverage;
uniform sampler2D vfEffectMask;
uniform sampler2D vfStock;
uniform sampler2D vfGrunge;
uniform float vfHasStock;
uniform float vfHasPattern;
uniform float vfHasRegions;
uniform float vfHasCavity;
uniform float vfHasWear;
uniform float vfHasPaintRoughness;
uniform float vfHasPaintMetalness;
uniform float vfHasGloveCoverage;
uniform float vfHasEffectMask;
uniform vec3 vfPalette[8];
uniform vec3 vfGlovePatternPalette[4];
uniform vec3 vfGlovePatternColor;
uniform mat3 vfPatternMatrix;
uniform vec2 vfWearOffset;
uniform mat3 vfAnodizedWearMatrix;
uniform mat3 vfGrungeMatrix;
uniform float vfFadeOffset;
uniform vec2 vfBladeSpan;
uniform int vfStyle;
uniform float vfWear;
uniform float vfPaintRoughness;
uniform float vfColorBrightness;
uniform float vfPearlescence;
uniform float vfGlitter;
uniform float vfSplitWearMask;
uniform int vfGlovePatternIndex;
uniform float vfGlovePatternOn;
uniform float vfGlovePatternFlags[8];
uniform float vfGlovePatternIsMask;
uniform float vfGloveUsesTintId;
uniform float vfOverlayStrength;
uniform float vfOverlayBrightness;
uniform float vfOverlayUsesPatternUv;
uniform float vfProjectionScale;
uniform float vfFadeRamp;
varying vec3 vfObjectPosition;
varying vec3 vfObjectNormal;
`;

export const LEGACY_GLOVE_DECLARATIONS = /* glsl */ `
uniform sampler2D vfDetail1;
uniform sampler2D vfDetail2;
uniform sampler2D vfDetail3;
uniform sampler2D vfDetail4;
uniform vec4 vfDetailScale;
uniform vec4 vfDetailBlackPoint;
uniform vec4 vfDetailRoughnessContrast;
uniform vec4 vfDetailRoughnessBrightness;
uniform vec4 vfDetailMetalness;
uniform vec4 vfCurvaturePower;
uniform vec4 vfCurvatureWearBoost;
uniform vec4 vfWearBleach;
uniform vec4 vfDamageBleach;
uniform vec4 vfDamageMin;
uniform vec4 vfDamageMax;
uniform float vfWearExponent;
uniform float vfPatternMode;
uniform float vfPaintThickness;
uniform float vfPaintDurability;
uniform float vfPatternRoughness;
uniform float vfPatternMetalness;
uniform float vfGrungeScale;
float vfGloveLayer(vec4 v, vec4 m) { return mix(mix(mix(v.x, v.y, m.r), v.z, m.g), v.w, m.b); }
vec4 vfDetailSample(sampler2D map, vec2 uv, float blackPoint) {
  vec4 d = texture2D(map, uv);
  return vec4(mix(blackPoint, 1.0, d.r), mix(blackPoint, 1.0, d.g), d.b, d.a);
}
`;

export const MODERN_GLOVE_SURFACE_DECLARATIONS = /* glsl */ `
uniform highp sampler2DArray vfGloveSurfaces;
uniform sampler2D vfGloveMaterials;
uniform float vfHasGloveMaterials;
uniform int vfLayerCount;
uniform vec4 vfLayerUv[4];
uniform vec4 vfLayerGrade[4];
uniform vec4 vfLayerDamage[4];
uniform vec4 vfLayerSurfaceTint[4];
uniform vec4 vfLayerSubstrateTint[4];
uniform vec4 vfIdTints[8];
uniform float vfPatternRespectsTint;
float vfTextileLuminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
vec3 vfTextileTint(vec3 colour, vec3 tint, float amount) {
  float chroma = 1.0 - min(tint.r, min(tint.g, tint.b));
  vec3 chromatic = mix(colour, vec3(vfTextileLuminance(colour)), chroma) * tint / max(0.22, vfMax3(tint));
  return mix(colour, chromatic, clamp(amount, 0.0, 1.0));
}
vec4 vfSurfaceColour(vec2 uv, int layer, vec4 idTint, float highTouch, out float abrasion) {
  vec4 layerUv = vfLayerUv[layer];
  vec4 grade = vfLayerGrade[layer];
  vec4 damage = vfLayerDamage[layer];
  vec2 tile = uv * layerUv.xy + layerUv.zw;
  vec4 surface = texture(vfGloveSurfaces, vec3(tile, float(layer)));
  vec4 substrate = texture(vfGloveSurfaces, vec3(tile, float(layer + vfLayerCount)));
  float height = texture(vfGloveSurfaces, vec3(uv * damage.x + vfWearOffset, float(layer + vfLayerCount))).a;
  abrasion = smoothstep(0.08, 0.34 + 0.28 * damage.y, max(0.0, vfWear - 0.035) * (1.1 * highTouch + 0.75 * height + 0.08));
  vec3 colour = max(vec3(0.0), (surface.rgb - 0.18) * grade.y + 0.18);
  colour = mix(vec3(vfTextileLuminance(colour)), colour, grade.z) * max(0.1, grade.x);
  colour = vfTextileTint(colour, vfLayerSurfaceTint[layer].rgb, surface.a);
  colour = vfTextileTint(colour, idTint.rgb, idTint.a * surface.a);
  vec3 worn = vfTextileTint(substrate.rgb, vfLayerSubstrateTint[layer].rgb, surface.a) * max(0.1, damage.w);
  return vec4(mix(colour, worn * (1.0 - 0.22 * abrasion), abrasion), surface.a);
}
`;

export const FINISH_VERTEX_DECLARATIONS = /* glsl */ `
varying vec3 vfObjectPosition;
varying vec3 vfObjectNormal;
`;

export const FINISH_VERTEX_BODY = /* glsl */ `
vfObjectPosition = transformed;
vfObjectNormal = objectNormal;
`;

/** General mode, after map_fragment: tint T, area A, metalness M, roughness R, coating C. */
export const FINISH_STAGES = /* glsl */ `
vec2 vfMaterialUv = vMapUv;
if (vfStyle == 10 || vfStyle == 11) vfMaterialUv.x = fract(vfMaterialUv.x);
vec2 vfPatternUv = (vfPatternMatrix * vec3(vfMaterialUv, 1.0)).xy;
vec4 vfArt = vfHasPattern > 0.5 ? texture2D(vfPattern, vfPatternUv) : vec4(0.0);
if (vfHasPattern > 0.5 && (vfStyle == 2 || vfStyle == 5)) {
  vec3 vfP = vfObjectPosition * vfProjectionScale;
  if (vfFadeRamp > 0.5) {
    float vfAlong = clamp((vfObjectPosition.y - vfBladeSpan.x) / max(0.001, vfBladeSpan.y - vfBladeSpan.x), 0.0, 1.0);
    vfArt = texture2D(vfPattern, vec2(mix(vfFadeOffset, 0.96, vfAlong), 0.5 + 0.23 * vfP.z));
  } else {
    vec3 vfWeights = pow(abs(vfObjectNormal), vec3(5.0));
    vfWeights /= max(vfWeights.x + vfWeights.y + vfWeights.z, 1e-6);
    vfArt = texture2D(vfPattern, (vfPatternMatrix * vec3(vfP.y, vfP.z, 1.0)).xy) * vfWeights.x
      + texture2D(vfPattern, (vfPatternMatrix * vec3(vfP.x, vfP.z, 1.0)).xy) * vfWeights.y
      + texture2D(vfPattern, (vfPatternMatrix * vec3(vfP.y, vfP.x, 1.0)).xy) * vfWeights.z;
  }
}
vec4 vfMask = vfHasRegions > 0.5 ? texture2D(vfRegions, vfMaterialUv) : vec4(1.0, 0.0, 0.0, 1.0);
vec4 vfCav = texture2D(vfCavity, vfMaterialUv);
float vfNoise = vfHasWear > 0.5 ? texture2D(vfWearMap, vfMaterialUv * 1.7 + vfWearOffset).r : 0.35;
vec3 vfTint = vfLayer(vfArt.rgb, vfPalette[0], vfPalette[1], vfPalette[2], vfPalette[3]);
float vfArea = vfMask.r;
float vfMetal = 0.0;
float vfRough = vfPaintRoughness;
if (vfStyle == 0 || vfStyle == 12) {
  vfTint = vfLayer(vfMask.rgb, vfPalette[0], vfPalette[1], vfPalette[2], vfPalette[3]);
  vfArea = vfMax3(vfMask.rgb);
  if (vfStyle == 12) {
    vec4 vfOverlay = texture2D(vfPattern, mix(vMapUv, vfPatternUv, vfOverlayUsesPatternUv));
    vfTint = mix(vfTint, vfOverlay.rgb * vfOverlayBrightness, clamp(vfOverlay.a * vfOverlayStrength * vfHasPattern, 0.0, 1.0));
  }
} else if (vfStyle == 3) {
  vfTint = vfPalette[0];
  vfMetal = 1.0;
} else if (vfStyle == 4 || vfStyle == 5) {
  vfMetal = vfMask.r * (1.0 - max(vfMask.g, vfMask.b));
} else if (vfStyle == 6 || vfStyle == 8 || vfStyle == 9) {
  vfTint = vfArt.rgb;
  vfArea = (vfStyle == 9 ? vfMax3(vfMask.rgb) : 1.0) * vfHasPattern;
} else if (vfStyle == 7) {
  vfTint = vfArt.rgb * mix(vfPalette[1], vfPalette[2], vfWear);
  vfMetal = 1.0;
}
if (vfStyle == 8) {
  vfMetal = vfMask.r;
  vfTint = mix(vfTint, vfTint * mix(vfPalette[1], vfPalette[2], vfWear), vfMetal);
  float vfShape = max(0.0, 1.0 - 2.0 * vfArt.a);
  float vfPatina = vfArt.a < 0.5 ? 0.15 + 0.85 * vfShape * vfShape : vfPaintRoughness;
  vfRough = mix(vfRough, vfPatina, vfMetal);
}
if (vfStyle == 1 || vfStyle == 4 || vfStyle == 5) {
  vfTint = mix(mix(vfTint, vfPalette[2], vfMask.g), vfPalette[3], vfMask.b);
}
float vfWearMask = vfSplitWearMask > 0.5 ? vfCav.r : vfCav.a;
float vfSignal = mix(0.12, vfWearMask, vfHasCavity) + vfNoise * (0.18 + 0.35 * vfWear);
float vfProtection = 0.0;
if ((vfStyle == 1 || vfStyle == 6 || vfStyle == 8) && vfHasPattern > 0.5) {
  const float vfNeutral = 128.0 / 255.0;
  const float vfBare = 196.0 / 255.0;
  float vfProtect = 1.0 - smoothstep(0.0, vfNeutral, vfArt.a);
  float vfRemoval = min(smoothstep(vfNeutral, vfBare, vfArt.a), 1.0 - smoothstep(vfBare, 1.0, vfArt.a));
  float vfPainted = vfStyle == 8 ? 1.0 - vfMetal : 1.0;
  vfArea = max(vfArea, vfProtect * vfPainted) * (1.0 - vfRemoval * vfPainted);
  vfProtection = vfProtect * vfPainted;
  vfSignal *= mix(1.0, 0.15, vfProtection);
}
float vfLoss = smoothstep(0.6, 0.79, vfSignal * (1.0 + 3.3 * vfWear));
if (vfStyle == 5 && vfHasCavity > 0.5) {
  float vfS = mix(pow(max(0.0, vfCav.r), 2.2), 0.45, vfSplitWearMask);
  vfLoss = smoothstep(0.58, 0.68, (vfWearMask + vfNoise * vfS) * (1.0 + 6.0 * vfWear));
  vfRough = mix(vfRough, 0.48, clamp(3.0 * vfWear, 0.0, 1.0));
}
if (vfStyle == 6 || vfStyle == 8 || vfStyle == 9) {
  float vfSignal2 = (vfNoise - 0.43) * 0.78 + vfWearMask * vfHasCavity * 0.62;
  float vfThreshold = mix(0.81, 0.07, vfWear);
  vfLoss = smoothstep(vfThreshold - 0.06, vfThreshold + 0.06, vfSignal2 - 0.26 * vfProtection);
}
float vfCoating = vfArea * (1.0 - vfLoss);
if (vfStyle != 11) {
  vfRough = mix(vfRough, texture2D(vfPaintRoughnessMap, vfMaterialUv).r, vfHasPaintRoughness);
  vfMetal = mix(vfMetal, texture2D(vfPaintMetalnessMap, vfMaterialUv).r, vfHasPaintMetalness);
}
`;

export const LEGACY_GLOVE_STAGE = /* glsl */ `
{
  vec2 vfDetailUv = vMapUv;
  vec4 vfD1 = vfDetailSample(vfDetail1, vfDetailUv * vfDetailScale.x, vfDetailBlackPoint.x);
  vec4 vfD2 = vfDetailSample(vfDetail2, vfDetailUv * vfDetailScale.y, vfDetailBlackPoint.y);
  vec4 vfD3 = vfDetailSample(vfDetail3, vfDetailUv * vfDetailScale.z, vfDetailBlackPoint.z);
  vec4 vfD4 = vfDetailSample(vfDetail4, vfDetailUv * vfDetailScale.w, vfDetailBlackPoint.w);
  vec4 vfDetail = mix(mix(mix(vfD1, vfD2, vfMask.r), vfD3, vfMask.g), vfD4, vfMask.b);
  vec4 vfGrungeSample = vfHasWear > 0.5 ? texture2D(vfWearMap, vMapUv * vfGrungeScale + vfWearOffset) : vec4(0.5);
  int vfSlot = int(min(7.0, floor(vfMask.a * 8.0)));
  bool vfEveryslot = mod(vfPatternMode, 2.0) >= 1.0;
  float vfPatternArea = (vfEveryslot || vfSlot == vfGlovePatternIndex ? 1.0 : 0.0) * vfGlovePatternOn;
  float vfProgress = pow(vfWear, max(0.01, vfWearExponent));
  float vfThickness = clamp(vfPaintThickness - vfDetail.b * pow(vfProgress, 4.0), 0.0, 1.0);
  float vfPaintCoverage = clamp(vfArt.r + vfArt.g + vfArt.b, 0.0, 1.0) * vfPatternArea * vfThickness;
  float vfSurfaceWear = vfHasCavity > 0.5 ? vfCav.a : 0.5;
  if (vfPatternMode < 2.0) vfSurfaceWear -= vfPaintCoverage * min(1.0, vfPaintThickness) * vfPaintDurability;
  float vfCurvature = pow(vfHasCavity > 0.5 ? vfCav.r : 0.5, max(0.01, vfGloveLayer(vfCurvaturePower, vfMask)));
  float vfWearSignal = clamp(vfCurvature * (max(0.0, vfSurfaceWear) * vfGrungeSample.a + vfGloveLayer(vfCurvatureWearBoost, vfMask)), 0.0, 1.0) * vfProgress;
  float vfDamageLow = vfGloveLayer(vfDamageMin, vfMask);
  float vfDamageHigh = max(vfGloveLayer(vfDamageMax, vfMask), vfDamageLow + 0.0001);
  float vfDamage = smoothstep(vfDamageLow, vfDamageHigh, vfWearSignal);
  float vfPaintLoss = mix(vfDamage, smoothstep(vfDamageLow, vfDamageHigh, 4.0 * vfWearSignal), vfDetail.b);
  vec3 vfBaseTint = vfFromSrgb(vfPalette[vfSlot]);
  vec3 vfPatternTint = vfPatternMode < 2.0
    ? vfLayer(vfArt.rgb, vfGlovePatternPalette[0], vfGlovePatternPalette[1], vfGlovePatternPalette[2], vfGlovePatternPalette[3])
    : vfArt.rgb;
  vec3 vfGloveTint = mix(vfBaseTint, vfFromSrgb(vfPatternTint), vfPatternArea * (1.0 - vfPaintLoss));
  float vfGrain = mix(vfDetailBlackPoint.x, 1.0, vfDetail.r);
  float vfK = 1.0 + 0.5 * vfCurvature;
  vec3 vfHue = normalize(max(vfGloveTint * vfK, vec3(0.001)));
  float vfValue = vfMax3(vfGloveTint * vfK);
  vfGloveTint = vfHue * min(vfGrain / vfLuminance(vfHue), 3.0 * vfGrain * vfValue);
  float vfBleaching = mix(vfProgress * vfCav.b * vfGloveLayer(vfWearBleach, vfMask) * vfDetail.b, vfGloveLayer(vfDamageBleach, vfMask), vfDamage);
  vfGloveTint = mix(vfGloveTint, vfFromSrgb(vfGrungeSample.rgb) * vfGrain, clamp(vfBleaching, 0.0, 1.0) * vfHasWear);
  float vfOneMinus = 1.0 - vfDetail.a;
  vfRough = clamp((vfGloveLayer(vfDetailRoughnessContrast, vfMask) * (vfOneMinus * vfOneMinus * 0.85 - 0.35) + 0.5)
    * vfGloveLayer(vfDetailRoughnessBrightness, vfMask) * mix(1.0, vfPatternRoughness, vfPaintCoverage), 0.04, 1.0);
  vfMetal = clamp(mix(vfGloveLayer(vfDetailMetalness, vfMask), vfPatternMetalness, vfPatternArea), 0.0, 1.0);
  vfTint = vfGloveTint;
  vfCoating = 1.0;
}
`;

/** Style 11; `VF_GLOVE_SURFACES` selects the textile layers. */
export const MODERN_GLOVE_STAGE = /* glsl */ `
{
  float vfId = max(vfMask.r, max(2.0 * vfMask.g, 3.0 * vfMask.b));
  int vfSlot = vfGloveUsesTintId > 0.5 ? int(min(7.0, floor(vfMask.r * 8.0 + 0.5))) : int(clamp(floor(vfId + 0.5), 0.0, 7.0));
  vec3 vfGloveTint = vfPalette[vfSlot];
  float vfHighTouch = vfHasCavity > 0.5 ? vfCav.r : 0.5;
  float vfPatternCoverage = 1.0;
#ifdef VF_GLOVE_SURFACES
  vec4 vfAtlas = vfHasGloveMaterials > 0.5 ? texture2D(vfGloveMaterials, vfMaterialUv) : vfMask;
  float vfSum = vfAtlas.r + vfAtlas.g + vfAtlas.b;
  vec4 vfWeights = vec4(vfAtlas.rgb, max(0.0, 1.0 - vfSum)) / max(1.0, vfSum);
  vec4 vfIdTint = vfIdTints[vfSlot];
  vfIdTint.a *= vfGloveUsesTintId;
  vfGloveTint = vec3(0.0);
  vfRough = 0.0;
  vfMetal = 0.0;
  for (int vfL = 0; vfL < 4; vfL++) {
    if (vfL >= vfLayerCount) break;
    float vfWeight = vfWeights[vfL];
    if (vfWeight <= 0.0) continue;
    float vfAbrasion;
    vec4 vfSurface = vfSurfaceColour(vfMaterialUv, vfL, vfIdTint, vfHighTouch, vfAbrasion);
    vfGloveTint += vfWeight * vfSurface.rgb;
    vfRough += vfWeight * mix(vfLayerGrade[vfL].w, 0.93, vfAbrasion);
    vfMetal += vfWeight * vfLayerDamage[vfL].z * (1.0 - vfAbrasion);
    vfPatternCoverage -= vfWeight * (1.0 - mix(1.0, vfSurface.a, vfPatternRespectsTint) * (1.0 - vfAbrasion));
  }
#else
  float vfAbrasion = smoothstep(0.08, 0.66, vfWear * vfHighTouch * mix(0.72, 1.0, vfNoise));
  vfGloveTint = mix(vfGloveTint, vec3(vfTextileGrey(vfGloveTint)), 0.35 * vfAbrasion) * mix(1.0, 0.7, vfAbrasion);
#endif
  vec3 vfGloveArt = vfGlovePatternIsMask > 0.5 ? vfGlovePatternColor : vfArt.rgb;
  float vfOpacity = vfGlovePatternIsMask > 0.5 ? vfArt.r : vfArt.a;
  if (vfHasGloveCoverage > 0.5) vfOpacity = texture2D(vfGloveCoverage, vfPatternUv).r;
  float vfArtWeight = vfGlovePatternFlags[vfSlot] * vfOpacity * vfGlovePatternOn * clamp(vfPatternCoverage, 0.0, 1.0);
  vfGloveTint = mix(vfGloveTint, vfGloveArt, vfArtWeight);
  vfRough = mix(vfRough, texture2D(vfPaintRoughnessMap, vfPatternUv).r, vfArtWeight * vfHasPaintRoughness);
  vfMetal = mix(vfMetal, texture2D(vfPaintMetalnessMap, vfPatternUv).r, vfArtWeight * vfHasPaintMetalness);
  vfTint = vfGloveTint;
  vfCoating = 1.0;
}
`;

export const MODERN_GLOVE_GREY = /* glsl */ `
float vfTextileGrey(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
`;

export const FINISH_COLOUR = /* glsl */ `
diffuseColor.rgb = mix(diffuseColor.rgb, vfTint * vfColorBrightness, clamp(vfCoating, 0.0, 1.0));
`;

export const FINISH_ROUGHNESS = /* glsl */ `
roughnessFactor = mix(roughnessFactor, vfRough, vfCoating);
`;

export const FINISH_METALNESS = /* glsl */ `
metalnessFactor = mix(metalnessFactor, vfMetal, vfCoating);
`;

export const EFFECT_STAGE = /* glsl */ `
{
  float vfEffect = vfHasEffectMask > 0.5 ? texture2D(vfEffectMask, vfMaterialUv).r : 1.0;
  float vfGrazing = 1.0 - clamp(dot(normal, normalize(vViewPosition)), 0.0, 1.0);
  vec3 vfInterference = 0.84 + 0.28 * cos(6.28318530718 * (vfGrazing + vec3(0.03, 0.37, 0.69)));
  float vfPearl = clamp(abs(vfPearlescence) * 0.08, 0.0, 0.68) * vfEffect * vfCoating;
  vec2 vfG = vfMaterialUv * 1050.0;
  float vfGrainValue = fract(sin(dot(floor(vfG), vec2(127.1, 311.7))) * 43758.5453);
  float vfSharp = smoothstep(0.82, 0.99, vfGrainValue);
  vec2 vfDg = fwidth(vfG);
  float vfDetailLevel = 1.0 - smoothstep(0.65, 1.5, max(vfDg.x, vfDg.y));
  float vfSparkle = vfGlitter * vfEffect * vfCoating * mix(0.12, vfSharp, vfDetailLevel);
  totalSpecular *= mix(vec3(1.0), vfInterference, vfPearl) * (1.0 + vfSparkle);
}
`;

export const ANODIZED_STAGE = /* glsl */ `
vec2 vfUv = vMapUv;
vec4 vfRegionsSample = texture2D(vfRegions, vfUv);
vec4 vfCavitySample = texture2D(vfCavity, vfUv);
AnodizedFinish vfFinish = compositeAnodized(
  texture2D(vfPattern, (vfPatternMatrix * vec3(vfUv, 1.0)).xy),
  vfRegionsSample.rgb,
  vfHasStock > 0.5 ? texture2D(vfStock, vfUv).rgb : diffuseColor.rgb,
  vfCavitySample.r,
  vfCavitySample.a,
  texture2D(vfWearMap, (vfAnodizedWearMatrix * vec3(vfUv, 1.0)).xy).r,
  texture2D(vfGrunge, (vfGrungeMatrix * vec3(vfUv, 1.0)).xy).rgb,
  vfWear, vfPaintRoughness, vfPalette[0], vfPalette[1], vfPalette[2], vfPalette[3]);
diffuseColor.rgb = vfFinish.colour * mix(vfColorBrightness, 1.0, vfFinish.exposed);
`;

export const ANODIZED_ROUGHNESS = /* glsl */ `
roughnessFactor = mix(roughnessFactor, vfHasPaintRoughness > 0.5 ? texture2D(vfPaintRoughnessMap, vfUv).r : vfFinish.roughness, 1.0 - vfFinish.exposed);
`;

export const ANODIZED_METALNESS = /* glsl */ `
metalnessFactor = mix(vfHasPaintMetalness > 0.5 ? texture2D(vfPaintMetalnessMap, vfUv).r : vfRegionsSample.r, metalnessFactor, vfFinish.exposed);
`;

export const BLACK_PEARL_DECLARATIONS = /* glsl */ `
uniform sampler2D velmoraPattern;
uniform sampler2D velmoraVariation;
uniform sampler2D velmoraGrunge;
uniform sampler2D velmoraStock;
uniform sampler2D velmoraRegions;
uniform sampler2D velmoraSurface;
uniform vec3 velmoraColors[4];
uniform mat3 velmoraPatternUv;
uniform mat3 velmoraWearUv;
uniform mat3 velmoraGrungeUv;
uniform float velmoraFloat;
uniform float velmoraRoughness;
`;

export const BLACK_PEARL_MAP = /* glsl */ `
vec2 vpUv = vMapUv;
vec2 vpPoint = (velmoraPatternUv * vec3(vpUv, 1.0)).xy;
vec4 vpSurface = texture2D(velmoraSurface, vpUv);
vec3 vpRegions = texture2D(velmoraRegions, vpUv).rgb;
AnodizedFinish vpFinish = compositeAnodized(
  vec4(texture2D(velmoraPattern, vpPoint).rgb, texture2D(velmoraVariation, vpPoint).r),
  vpRegions,
  texture2D(velmoraStock, vpUv).rgb,
  vpSurface.g,
  vpSurface.b,
  texture2D(velmoraVariation, (velmoraWearUv * vec3(vpUv, 1.0)).xy).g,
  texture2D(velmoraGrunge, (velmoraGrungeUv * vec3(vpUv, 1.0)).xy).rgb,
  velmoraFloat, velmoraRoughness, velmoraColors[0], velmoraColors[1], velmoraColors[2], velmoraColors[3]);
diffuseColor.rgb *= vpFinish.colour;
`;

export const BLACK_PEARL_ROUGHNESS = /* glsl */ `
float roughnessFactor = roughness * mix(vpSurface.r, vpFinish.roughness, 1.0 - vpFinish.exposed);
`;

export const BLACK_PEARL_METALNESS = /* glsl */ `
float metalnessFactor = metalness * mix(vpRegions.r, texture2D(velmoraVariation, vpUv).b, vpFinish.exposed);
`;
