// Uniforms of the finish shader, built from a recipe and its loaded textures.
import { Color, DataTexture, Matrix3, RGBAFormat, Vector2, Vector4, type IUniform, type Texture } from "three";
import type { FinishRecipe, Vec3 } from "./finishRecipe";
import { srgbToLinear } from "./finishRecipe";
import type { FinishTextures } from "./finishTextures";

export type FinishUniforms = Record<string, IUniform> & {
  vfPatternMatrix: { value: Matrix3 };
  vfWearOffset: { value: Vector2 };
  vfAnodizedWearMatrix: { value: Matrix3 };
  vfGrungeMatrix: { value: Matrix3 };
  vfFadeOffset: { value: number };
  vfBladeSpan: { value: Vector2 };
  vfWear: { value: number };
};

export interface BuiltFinishUniforms {
  uniforms: FinishUniforms;
  /** Releases the fallback textures made for missing slots. */
  dispose: () => void;
}

/** A 1 × 1 texture of one colour, for slots without an image. */
export function solidTexture(rgba: [number, number, number, number], name: string): DataTexture {
  const texture = new DataTexture(new Uint8Array(rgba), 1, 1, RGBAFormat);
  texture.name = name;
  texture.needsUpdate = true;
  return texture;
}

const colour = (c: Vec3) => new Color(c[0], c[1], c[2]);
const vec4 = (v: readonly number[]) => new Vector4(v[0], v[1], v[2], v[3]);

export function buildFinishUniforms(recipe: FinishRecipe, textures: FinishTextures): BuiltFinishUniforms {
  const fallbacks: Texture[] = [];
  const white = () => {
    const texture = solidTexture([255, 255, 255, 255], "velmora-finish-white");
    fallbacks.push(texture);
    return texture;
  };
  const slot = (texture: Texture | undefined) => ({ value: texture ?? white() });
  const has = (texture: unknown) => ({ value: texture ? 1 : 0 });
  const regions = textures.regions ?? textures.gloveMaterials;
  const patternLoaded = !!textures.pattern;

  const uniforms: Record<string, IUniform> = {
    vfPattern: slot(textures.pattern),
    vfRegions: slot(regions),
    vfCavity: slot(textures.cavity),
    vfWearMap: slot(textures.wear),
    vfPaintRoughnessMap: slot(textures.paintRoughness),
    vfPaintMetalnessMap: slot(textures.paintMetalness),
    vfGloveCoverage: slot(textures.glovePatternCoverage),
    vfEffectMask: slot(textures.paintEffects),
    vfStock: slot(textures.stock),
    vfGrunge: slot(textures.grunge),
    vfHasStock: has(textures.stock),
    vfHasPattern: has(textures.pattern),
    vfHasRegions: has(regions),
    vfHasCavity: has(textures.cavity),
    vfHasWear: has(textures.wear),
    vfHasPaintRoughness: has(textures.paintRoughness),
    vfHasPaintMetalness: has(textures.paintMetalness),
    vfHasGloveCoverage: has(textures.glovePatternCoverage),
    vfHasEffectMask: has(textures.paintEffects),
    vfPalette: { value: recipe.palette.map(colour) },
    vfGlovePatternPalette: { value: recipe.glovePatternColors.map(colour) },
    vfGlovePatternColor: { value: colour(recipe.glovePatternColor.map(srgbToLinear) as Vec3) },
    vfPatternMatrix: { value: new Matrix3() },
    vfWearOffset: { value: new Vector2() },
    vfAnodizedWearMatrix: { value: new Matrix3() },
    vfGrungeMatrix: { value: new Matrix3() },
    vfFadeOffset: { value: 0.05 },
    vfBladeSpan: { value: new Vector2(0, 1) },
    vfStyle: { value: recipe.style },
    vfWear: { value: 0 },
    vfPaintRoughness: { value: recipe.roughness },
    vfColorBrightness: { value: recipe.colorBrightness },
    vfPearlescence: { value: recipe.pearlescence },
    vfGlitter: { value: textures.paintEffects ? recipe.glitter : 0 },
    vfSplitWearMask: { value: recipe.splitWearMask ? 1 : 0 },
    vfGlovePatternIndex: { value: recipe.glovePatternIndex },
    vfGlovePatternOn: { value: recipe.patternedGlove && patternLoaded ? 1 : 0 },
    vfGlovePatternFlags: { value: [...recipe.glovePatternFlags] },
    vfGlovePatternIsMask: { value: recipe.glovePatternIsMask ? 1 : 0 },
    vfGloveUsesTintId: { value: recipe.gloveUsesTintId && textures.regions ? 1 : 0 },
    vfOverlayStrength: { value: recipe.overlayStrength },
    vfOverlayBrightness: { value: recipe.overlayBrightness },
    vfOverlayUsesPatternUv: { value: recipe.overlayUsesPatternUv },
    vfProjectionScale: { value: recipe.projectionScale },
    vfFadeRamp: { value: recipe.fadeRamp ? 1 : 0 },
  };

  const legacy = recipe.legacyGlove;
  if (legacy) {
    const details = [textures.detail1, textures.detail2, textures.detail3, textures.detail4];
    details.forEach((texture, i) => {
      let value = texture;
      if (!value) {
        value = solidTexture([128, 128, 0, 0], "velmora-glove-detail");
        fallbacks.push(value);
      }
      uniforms[`vfDetail${i + 1}`] = { value };
    });
    Object.assign(uniforms, {
      vfDetailScale: { value: vec4(legacy.scale) },
      vfDetailBlackPoint: { value: vec4(legacy.blackPoint) },
      vfDetailRoughnessContrast: { value: vec4(legacy.roughnessContrast) },
      vfDetailRoughnessBrightness: { value: vec4(legacy.roughnessBrightness) },
      vfDetailMetalness: { value: vec4(legacy.metalness) },
      vfCurvaturePower: { value: vec4(legacy.curvaturePower) },
      vfCurvatureWearBoost: { value: vec4(legacy.wearBoost) },
      vfWearBleach: { value: vec4(legacy.wearBleach) },
      vfDamageBleach: { value: vec4(legacy.damageBleach) },
      vfDamageMin: { value: vec4(legacy.damageMin) },
      vfDamageMax: { value: vec4(legacy.damageMax) },
      vfWearExponent: { value: legacy.wearExponent },
      vfPatternMode: { value: legacy.patternMode },
      vfPaintThickness: { value: legacy.paintThickness },
      vfPaintDurability: { value: legacy.paintDurability },
      vfPatternRoughness: { value: legacy.patternRoughness },
      vfPatternMetalness: { value: legacy.patternMetalness },
      vfGrungeScale: { value: legacy.grungeScale },
    });
  }

  const modern = recipe.modernGlove;
  if (modern && textures.gloveSurfaces) {
    const layers = modern.layers;
    Object.assign(uniforms, {
      vfGloveSurfaces: { value: textures.gloveSurfaces },
      vfGloveMaterials: slot(textures.gloveMaterials),
      vfHasGloveMaterials: has(textures.gloveMaterials),
      vfLayerCount: { value: layers.length },
      vfLayerUv: { value: layers.map((l) => new Vector4(l.uvScale[0], l.uvScale[1], l.uvOffset[0], l.uvOffset[1])) },
      vfLayerGrade: { value: layers.map((l) => vec4(l.grade)) },
      vfLayerDamage: { value: layers.map((l) => vec4(l.damage)) },
      vfLayerSurfaceTint: { value: layers.map((l) => vec4(l.surfaceTint)) },
      vfLayerSubstrateTint: { value: layers.map((l) => vec4(l.substrateTint)) },
      vfIdTints: { value: modern.idTints.map(vec4) },
      vfPatternRespectsTint: { value: modern.patternRespectsTint },
    });
  }

  return {
    uniforms: uniforms as FinishUniforms,
    dispose: () => fallbacks.forEach((texture) => texture.dispose()),
  };
}
