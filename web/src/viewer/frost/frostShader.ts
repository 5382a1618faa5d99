// Hoarfrost drawn into a model's own standard materials: deposit, freeze mask, brush stamps and a
// relief on the shading normal. Frost materials are patched in place and restored when released.
import { Color, Matrix4, Vector3, Vector4, type MeshStandardMaterial } from "three";
import { frostAtlas, frostAtlasReady } from "./frostAtlas";
import type { FrostEntry } from "./frostSurfaces";
import { MAX_FROST_STROKES, type FrostSettings } from "../../model/frost/frostSettings";

export const FROST_KEY = "-velmora-frost-v6";
const MASK_MODES = { directional: 0, radial: 1, paint: 2, full: 3, noise: 4 } as const;

const VERTEX_DECLARATIONS = `
uniform mat4 frostFrame;
uniform vec3 frostBoxCentre;
uniform float frostBoxSize;
varying vec3 vFrostRest;
varying vec3 vFrostNormal;
varying vec2 vFrostUv;
varying vec3 vFrostMask;`;

const VERTEX_BODY = `
vFrostRest = (position - frostBoxCentre) / frostBoxSize;
vFrostNormal = normal;
vFrostUv = uv;
vFrostMask = (frostFrame * vec4(position, 1.0)).xyz;`;

const FRAGMENT_DECLARATIONS = `
uniform sampler2D frostAtlas;
uniform float frostAtlasReady;
uniform vec3 frostTint;
uniform float frostAmount;
uniform float frostEdges;
uniform float frostGrain;
uniform float frostRelief;
uniform float frostGloss;
uniform float frostSeed;
uniform float frostThin;
uniform float frostMaskMode;
uniform float frostProgress;
uniform float frostSoftness;
uniform float frostNoiseSize;
uniform float frostReverse;
uniform vec3 frostOrigin;
uniform float frostAxis;
uniform vec3 frostAspect;
uniform vec4 frostStamps[${MAX_FROST_STROKES}];
uniform int frostStampCount;
varying vec3 vFrostRest;
varying vec3 vFrostNormal;
varying vec2 vFrostUv;
varying vec3 vFrostMask;
float frostHash(vec3 p) {
  vec3 q = fract(p * vec3(0.1031, 0.1030, 0.0973));
  q += dot(q, q.yzx + 33.33);
  return fract((q.x + q.y) * q.z);
}
float frostNoise(vec3 p) {
  vec3 i = floor(p);
  vec3 f = fract(p);
  vec3 u = f * f * (3.0 - 2.0 * f);
  return mix(
    mix(mix(frostHash(i), frostHash(i + vec3(1, 0, 0)), u.x), mix(frostHash(i + vec3(0, 1, 0)), frostHash(i + vec3(1, 1, 0)), u.x), u.y),
    mix(mix(frostHash(i + vec3(0, 0, 1)), frostHash(i + vec3(1, 0, 1)), u.x), mix(frostHash(i + vec3(0, 1, 1)), frostHash(i + vec3(1, 1, 1)), u.x), u.y),
    u.z);
}
float frostCrystal(vec3 p, vec3 w) {
  return dot(vec3(texture2D(frostAtlas, p.yz).r, texture2D(frostAtlas, p.zx + vec2(0.31, 0.57)).r, texture2D(frostAtlas, p.xy + vec2(0.73, 0.19)).r), w);
}
float frostSlice(float s, vec2 texel) {
  vec2 tile = vec2(mod(s, 8.0), floor(s / 8.0)) * 34.0;
  vec2 uv = (tile + texel + 1.5) / 1254.0;
  return textureLod(frostAtlas, vec2(uv.x, 1.0 - uv.y), 0.0).g;
}
float frostVolume(vec3 p) {
  vec3 texel = fract(p) * 32.0;
  float s = floor(texel.z);
  return mix(frostSlice(s, texel.xy), frostSlice(mod(s + 1.0, 32.0), texel.xy), fract(texel.z));
}
float frostHeight = 0.0;
float frostFine = 0.0;
float frostIceAmount = 0.0;`;

const DEPOSIT = `
{
  vec3 fp = vFrostRest + frostSeed * vec3(0.097, 0.067, 0.113);
  vec3 fw = pow(abs(normalize(vFrostNormal)), vec3(4.0));
  fw /= max(fw.x + fw.y + fw.z, 1e-5);
  float frequency = mix(5.0, 1.4, frostGrain) * mix(1.0, 1.3, frostThin);
  if (frostAtlasReady > 0.5) {
    frostHeight = frostCrystal(fp * frequency, fw);
    frostFine = frostCrystal(fp * frequency * 3.17 + vec3(0.13, 0.29, 0.41), fw);
  } else {
    frostHeight = frostNoise(fp * 210.0);
    frostFine = frostNoise(fp * 433.0);
  }
#ifdef FLAT_SHADED
  vec3 shadingNormal = normalize(cross(dFdx(vViewPosition), dFdy(vViewPosition)));
#else
  vec3 shadingNormal = normalize(vNormal);
#endif
  float curvature = (length(dFdx(shadingNormal)) + length(dFdy(shadingNormal))) / max(length(dFdx(vViewPosition)) + length(dFdy(vViewPosition)), 1e-5);
  float edge = smoothstep(0.65, 8.0, curvature);
#ifdef USE_NORMALMAP_TANGENTSPACE
  edge = max(edge, 0.68 * smoothstep(0.12, 0.6, length(texture2D(normalMap, vNormalMapUv).xy * 2.0 - 1.0)));
#endif
  float ice;
  float brushIce;
  if (frostThin > 0.5) {
    vec3 q = vFrostMask * frostAspect + vec3(0.019 * frostSeed, 0.68, 1.21);
    float pockets = smoothstep(0.31, 0.72, 0.68 * frostNoise(19.0 * q) + 0.32 * frostNoise(56.0 * q));
    float grains = smoothstep(0.16, 0.65, 0.77 * frostHeight + 0.23 * frostFine);
    float coverage = clamp(0.15 + 0.62 * pockets + 0.62 * frostEdges * edge, 0.0, 1.0);
    ice = frostAmount * coverage * (0.14 + 0.86 * grains);
    brushIce = 0.12 + 0.74 * grains;
  } else {
    float threshold = mix(0.58, 0.32, frostAmount);
    float tips = smoothstep(threshold - 0.075, threshold + 0.14, frostHeight + 0.13 * frostEdges * edge);
    ice = (0.82 * tips * frostAmount + 0.15 * smoothstep(0.06, 0.48, frostHeight) * pow(frostAmount, 3.0)) * smoothstep(0.0, 0.055, frostAmount);
    brushIce = 0.92 * smoothstep(0.10, 0.62, frostHeight);
  }
  if (frostMaskMode == 2.0) ice = 0.0;
  for (int i = 0; i < ${MAX_FROST_STROKES}; i++) {
    if (i >= frostStampCount) break;
    vec4 stamp = frostStamps[i];
    float paint = 1.0 - smoothstep(0.46 * stamp.z, stamp.z, distance(vFrostUv, stamp.xy));
    ice = mix(ice, (stamp.w > 0.5 ? 0.0 : 1.0) * brushIce, paint);
  }
  float mask = 1.0;
  if (frostMaskMode == 0.0 || frostMaskMode == 1.0 || frostMaskMode == 4.0) {
    vec3 m = vFrostMask * frostAspect;
    float d;
    float feather;
    if (frostMaskMode == 4.0) {
      vec3 offset = vec3(frostHash(vec3(frostSeed, 16.0, 7.0)), frostHash(vec3(23.0, frostSeed, 31.0)), frostHash(vec3(5.0, 17.0, frostSeed)));
      vec3 at = m * mix(2.8, 0.65, frostNoiseSize) + offset;
      d = frostAtlasReady > 0.5 ? frostVolume(at) : frostNoise(8.0 * at);
      feather = mix(0.003, 0.15, frostSoftness);
    } else {
      if (frostMaskMode == 0.0) {
        d = frostAxis < 0.5 ? vFrostMask.x : frostAxis < 1.5 ? vFrostMask.y : vFrostMask.z;
        if (frostReverse > 0.5) d = 1.0 - d;
      } else {
        d = length((vFrostMask - frostOrigin) * frostAspect) / max(length(max(frostOrigin, 1.0 - frostOrigin) * frostAspect), 1e-5);
      }
      d += (frostNoise(24.0 * m + frostSeed) - 0.5) * 0.055;
      feather = mix(0.002, 0.22, frostSoftness);
    }
    float front = mix(-feather - 0.06, 1.0 + feather + 0.06, frostProgress);
    mask = frostProgress <= 0.0 ? 0.0 : frostProgress >= 1.0 ? 1.0 : 1.0 - smoothstep(front - feather, front + feather, d);
  }
  ice = clamp(ice * mask, 0.0, 1.0);
  frostIceAmount = ice;
  float opacity = ice * (0.6 + 0.4 * frostFine) * mix(0.56, 0.40, frostThin);
  diffuseColor.rgb = mix(diffuseColor.rgb, frostTint * (0.74 + 0.26 * pow(frostFine, 2.1)), opacity);
  float iceRoughness = clamp(mix(mix(0.82, 0.29, frostGloss), mix(0.72, 0.18, frostGloss), frostThin) + 0.24 * (0.5 - frostFine), 0.12, 0.94);
  roughnessFactor = mix(roughnessFactor, iceRoughness, ice);
  metalnessFactor = mix(metalnessFactor, 0.03, ice * mix(1.0, 0.70, frostThin));
}`;

// The relief tilts the shading normal by the deposit's height, its slope limited to 0.28.
const RELIEF = `
{
  float h = 0.7 * frostHeight + 0.3 * frostFine;
  float strength = frostRelief * frostIceAmount * mix(0.0008, 0.00065, frostThin) / max(length(dFdx(vFrostRest)) + length(dFdy(vFrostRest)), 1e-6);
  vec2 slope = vec2(dFdx(h), dFdy(h)) * strength;
  float steep = length(slope);
  if (steep > 0.28) slope *= 0.28 / steep;
  vec3 sx = dFdx(-vViewPosition);
  vec3 sy = dFdy(-vViewPosition);
  vec3 r1 = cross(sy, normal);
  vec3 r2 = cross(normal, sx);
  float det = dot(sx, r1);
  if (abs(det) > 1e-12) {
    vec3 bump = sign(det) * (slope.x * r1 + slope.y * r2) / abs(det) * length(sx) * length(sy);
    normal = normalize(normal - bump);
  }
}`;

export interface FrostUniforms {
  [name: string]: { value: unknown };
}

function newUniforms(): FrostUniforms {
  return {
    frostAtlas: { value: frostAtlas },
    frostAtlasReady,
    frostFrame: { value: new Matrix4() },
    frostBoxCentre: { value: new Vector3() },
    frostBoxSize: { value: 1 },
    frostTint: { value: new Color("#d5e7f7") },
    frostAmount: { value: 0 },
    frostEdges: { value: 0.7 },
    frostGrain: { value: 0.45 },
    frostRelief: { value: 0.35 },
    frostGloss: { value: 0.45 },
    frostSeed: { value: 0 },
    frostThin: { value: 1 },
    frostMaskMode: { value: 3 },
    frostProgress: { value: 1 },
    frostSoftness: { value: 0.12 },
    frostNoiseSize: { value: 0.55 },
    frostReverse: { value: 0 },
    frostOrigin: { value: new Vector3(0.5, 0.5, 0.5) },
    frostAxis: { value: 0 },
    frostAspect: { value: new Vector3(1, 1, 1) },
    frostStamps: { value: Array.from({ length: MAX_FROST_STROKES }, () => new Vector4()) },
    frostStampCount: { value: 0 },
  };
}

interface Patched {
  uniforms: FrostUniforms;
  hook: MeshStandardMaterial["onBeforeCompile"];
  key: MeshStandardMaterial["customProgramCacheKey"];
  savedHook: MeshStandardMaterial["onBeforeCompile"];
  savedKey: MeshStandardMaterial["customProgramCacheKey"];
  savedBake: unknown;
  settings: FrostSettings | null;
  /** False once released: a hook that another patch wrapped meanwhile then adds nothing. */
  live: boolean;
}

// Present in a shader that some frost patch has already extended.
const FROST_MARKER = "// velmora frost";

function patch(material: MeshStandardMaterial): Patched {
  const uniforms = newUniforms();
  const savedHook = material.onBeforeCompile;
  const savedKey = material.customProgramCacheKey;
  const patched: Patched = {
    uniforms,
    hook: (shader, renderer) => {
      savedHook.call(material, shader, renderer);
      if (!patched.live) return;
      Object.assign(shader.uniforms, uniforms);
      // A finish that wrapped an earlier frost hook calls it again inside its own: the code goes in once.
      if (shader.fragmentShader.includes(FROST_MARKER)) return;
      shader.vertexShader = shader.vertexShader
        .replace("#include <common>", `#include <common>${VERTEX_DECLARATIONS}`)
        .replace("#include <begin_vertex>", `#include <begin_vertex>${VERTEX_BODY}`);
      shader.fragmentShader = shader.fragmentShader
        .replace("#include <common>", `#include <common>\n${FROST_MARKER}${FRAGMENT_DECLARATIONS}`)
        .replace("#include <normal_fragment_begin>", `${DEPOSIT}\n#include <normal_fragment_begin>`)
        .replace("#include <clearcoat_normal_fragment_begin>", `${RELIEF}\n#include <clearcoat_normal_fragment_begin>`);
    },
    key: () => (patched.live ? `${savedKey.call(material)}${FROST_KEY}` : savedKey.call(material)),
    savedHook,
    savedKey,
    savedBake: material.userData.frostBakesNormal,
    settings: null,
    live: true,
  };
  material.onBeforeCompile = patched.hook;
  material.customProgramCacheKey = patched.key;
  material.userData.frostBakesNormal = true;
  material.needsUpdate = true;
  return patched;
}

function restore(material: MeshStandardMaterial, patched: Patched): void {
  patched.live = false;
  patched.uniforms.frostAmount.value = 0;
  patched.uniforms.frostStampCount.value = 0;
  if (material.onBeforeCompile === patched.hook) material.onBeforeCompile = patched.savedHook;
  if (material.customProgramCacheKey === patched.key) material.customProgramCacheKey = patched.savedKey;
  if (patched.savedBake === undefined) delete material.userData.frostBakesNormal;
  else material.userData.frostBakesNormal = patched.savedBake;
  material.needsUpdate = true;
}

function pushSettings(uniforms: FrostUniforms, settings: FrostSettings, key: string): void {
  (uniforms.frostTint.value as Color).set(settings.tint);
  uniforms.frostAmount.value = settings.amount;
  uniforms.frostEdges.value = settings.edges;
  uniforms.frostGrain.value = settings.grain;
  uniforms.frostRelief.value = settings.relief;
  uniforms.frostGloss.value = settings.gloss;
  uniforms.frostSeed.value = settings.seed;
  uniforms.frostThin.value = settings.style === "thin" ? 1 : 0;
  uniforms.frostMaskMode.value = MASK_MODES[settings.mask?.mode ?? "full"] ?? 3;
  uniforms.frostProgress.value = settings.mask?.progress ?? 1;
  uniforms.frostSoftness.value = settings.mask?.softness ?? 0.12;
  uniforms.frostNoiseSize.value = settings.mask?.noiseSize ?? 0.55;
  uniforms.frostReverse.value = settings.mask?.reverse ? 1 : 0;
  (uniforms.frostOrigin.value as Vector3).fromArray(settings.mask?.origin ?? [0.5, 0.5, 0.5]);
  const stamps = settings.strokes.filter((stroke) => stroke.surface === key).slice(-MAX_FROST_STROKES);
  const slots = uniforms.frostStamps.value as Vector4[];
  stamps.forEach((stroke, index) => slots[index].set(stroke.u, stroke.v, stroke.radius, stroke.erase ? 1 : 0));
  uniforms.frostStampCount.value = stamps.length;
}

/** The frost patches of a model's materials, kept in step with a list of entries every frame. */
export class FrostMaterials {
  private readonly patched = new Map<MeshStandardMaterial, Patched>();

  get materials(): MeshStandardMaterial[] {
    return [...this.patched.keys()];
  }

  sync(entries: readonly FrostEntry[]): void {
    const listed = new Set(entries.map((entry) => entry.material));
    for (const [material, patched] of this.patched) {
      // Gone from the list, or someone else took over its compile hook.
      if (!listed.has(material) || material.onBeforeCompile !== patched.hook) {
        restore(material, patched);
        this.patched.delete(material);
      }
    }
    for (const entry of entries) {
      let patched = this.patched.get(entry.material);
      if (!patched) this.patched.set(entry.material, (patched = patch(entry.material)));
      const { uniforms } = patched;
      (uniforms.frostFrame.value as Matrix4).copy(entry.maskFrame.matrix);
      (uniforms.frostAspect.value as Vector3).copy(entry.maskFrame.aspect);
      const direction = entry.settings.mask?.direction ?? "auto";
      uniforms.frostAxis.value = direction === "auto" ? entry.maskFrame.axis : { x: 0, y: 1, z: 2 }[direction];
      const geometry = entry.mesh.geometry;
      if (!geometry.boundingBox) geometry.computeBoundingBox();
      const box = geometry.boundingBox!;
      box.getCenter(uniforms.frostBoxCentre.value as Vector3);
      const size = box.getSize(new Vector3());
      uniforms.frostBoxSize.value = Math.max(1e-5, size.x, size.y, size.z);
      if (patched.settings !== entry.settings) {
        patched.settings = entry.settings;
        pushSettings(uniforms, entry.settings, entry.key);
      }
    }
  }

  release(): void {
    for (const [material, patched] of this.patched) restore(material, patched);
    this.patched.clear();
  }
}
