// Pattern placement from the user's seed, and the wear value, written into finish uniforms.
import { Matrix3 } from "three";
import type { FinishRecipe, Vec2 } from "./finishRecipe";
import { PatternRandom } from "./patternRandom";

/** The uniforms that seed and wear changes rewrite (a subset of the finish uniforms). */
export interface PlacementUniforms {
  vfPatternMatrix: { value: Matrix3 };
  vfWearOffset: { value: [number, number] | { set(x: number, y: number): unknown } };
  vfAnodizedWearMatrix: { value: Matrix3 };
  vfGrungeMatrix: { value: Matrix3 };
  vfFadeOffset: { value: number };
  vfWear: { value: number };
}

export interface AnodizedPlacement {
  pattern: Matrix3;
  wear: Matrix3;
  grunge: Matrix3;
}

const lerp = (range: Vec2, t: number) => range[0] + t * (range[1] - range[0]);
const patternScale = (v: number) => Math.min(32, Math.max(0.025, Math.abs(v)));
const clampSeed = (seed: number) => (Number.isFinite(seed) ? Math.min(1000, Math.max(0, seed)) : 0);

/** The game's anodized placement matrix from offset, angle (degrees) and scale. */
export function anodizedMatrix(x: number, y: number, angle: number, scale: number): Matrix3 {
  const q = (v: number) => Math.floor((v + 0.005) * 100) / 100;
  const a = (q(angle) * Math.PI) / 180;
  const c = Math.cos(a);
  const n = Math.sin(a);
  const d = q(scale);
  const h = 0.5 / d;
  const f = h * (c + n);
  const p = h * c - f * n;
  return new Matrix3().set(c * d, -n * d, c * d * f - n * d * p + q(x) - 0.5, n * d, c * d, n * d * f + c * d * p + q(y) - 0.5, 0, 0, 1);
}

/** Pattern, wear and grunge matrices of an anodized finish (also the demo finish). */
export function anodizedPlacement(
  seed: number,
  scale: number,
  ranges: { x?: Vec2; y?: Vec2; rotation?: Vec2 } = {},
): AnodizedPlacement {
  const random = new PatternRandom(clampSeed(seed));
  const x = lerp(ranges.x ?? [0, 1], random.next());
  const y = lerp(ranges.y ?? [0, 1], random.next());
  const angle = lerp(ranges.rotation ?? [0, 360], random.next());
  const pattern = anodizedMatrix(x, y, angle, scale);
  const next = () => {
    const s = 1.6 + 0.2 * random.next();
    return anodizedMatrix(random.next(), random.next(), random.next() * 360, s);
  };
  const wear = next();
  const grunge = next();
  return { pattern, wear, grunge };
}

export interface GeneralPlacement {
  pattern: Matrix3;
  wearOffset: [number, number];
  fadeOffset: number;
}

/** Offset, rotation and scale drawn in the game's order, as a UV transform. */
export function generalPlacement(recipe: FinishRecipe, seed: number): GeneralPlacement {
  const random = new PatternRandom(Math.trunc(clampSeed(seed)));
  const x = lerp(recipe.x, random.next());
  const y = lerp(recipe.y, random.next());
  const rotation = (lerp(recipe.rotation, random.next()) * Math.PI) / 180;
  const pattern = new Matrix3().setUvTransform(
    x,
    y,
    patternScale(recipe.scale[0]),
    patternScale(recipe.scale[1]),
    rotation,
    recipe.center[0],
    recipe.center[1],
  );
  const wearOffset: [number, number] = [random.next(), random.next()];
  return { pattern, wearOffset, fadeOffset: 0.045 + 0.19 * random.next() };
}

function setVec2(target: PlacementUniforms["vfWearOffset"], value: [number, number]): void {
  if (Array.isArray(target.value)) target.value = value;
  else target.value.set(value[0], value[1]);
}

/** Rewrites only placement and wear; textures are never reloaded for a seed or wear change. */
export function applyFinishSeedAndWear(
  recipe: FinishRecipe,
  textures: { regions?: unknown; cavity?: unknown; wear?: unknown },
  uniforms: PlacementUniforms,
  seed: number,
  wear: number,
): void {
  if (recipe.anodized && textures.regions && textures.cavity && textures.wear) {
    const placed = anodizedPlacement(seed, patternScale(recipe.scale[0]), recipe);
    uniforms.vfPatternMatrix.value.copy(placed.pattern);
    uniforms.vfAnodizedWearMatrix.value.copy(placed.wear);
    uniforms.vfGrungeMatrix.value.copy(placed.grunge);
  } else {
    const placed = generalPlacement(recipe, seed);
    uniforms.vfPatternMatrix.value.copy(placed.pattern);
    setVec2(uniforms.vfWearOffset, placed.wearOffset);
    uniforms.vfFadeOffset.value = placed.fadeOffset;
  }
  uniforms.vfWear.value = Number.isFinite(wear) ? Math.min(1, Math.max(0, wear)) : 0;
}
