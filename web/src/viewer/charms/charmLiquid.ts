// Liquid-filled charm bodies: a glass material whose liquid level stays level in world space and
// sloshes when the charm turns.
import { Box3, Color, MeshPhysicalMaterial, Quaternion, TextureLoader, Vector3, type Material, type Mesh, type MeshStandardMaterial, type Object3D, type Texture } from "three";

export const LIQUID_KEY = "velmora-liquid-v1";
const LIQUID_SHADER = "csgo_simple_liquid.vfx";
const MASK = "assets/charm-liquid-mask.png";

interface LiquidUniforms {
  liquidMask: { value: Texture };
  liquidCentre: { value: Vector3 };
  liquidSize: { value: number };
  liquidColour: { value: Color };
  liquidLevel: { value: number };
  liquidUp: { value: Vector3 };
  liquidTime: { value: number };
  liquidWobble: { value: number };
}

interface LiquidState {
  mesh: Mesh;
  uniforms: LiquidUniforms;
  previous: Quaternion | null;
  wobble: number;
}

const states = new WeakMap<Object3D, LiquidState[]>();

// A mask still loading carries the promise of its load in `userData.loading`; it settles when
// the image has arrived or failed.
function loadMask(): Texture {
  let settle = () => {};
  const loading = new Promise<void>((resolve) => (settle = resolve));
  const texture = new TextureLoader().load(new URL(MASK, document.baseURI).href, () => settle(), undefined, (error) => {
    console.warn("charm liquid mask", error);
    settle();
  });
  texture.flipY = false;
  texture.userData.loading = loading;
  return texture;
}

/** Settles once the masks of these liquid materials have loaded (or failed to), for a bake that reads them. */
export async function liquidMasksLoaded(materials: Iterable<Material>): Promise<void> {
  const loads = new Set<Promise<unknown>>();
  for (const material of materials) {
    const mask = (material as unknown as { liquidMaskResource?: Texture }).liquidMaskResource;
    const loading = mask?.userData.loading as Promise<unknown> | undefined;
    if (loading) loads.add(loading);
  }
  await Promise.all(loads);
}

const vmatOf = (material: Material) =>
  (material.userData?.vmat ?? {}) as { ShaderName?: unknown; FloatParams?: Record<string, unknown>; VectorParams?: Record<string, unknown> };

export function isLiquidMaterial(material: Material | undefined): boolean {
  return !!material && (material as MeshStandardMaterial).isMeshStandardMaterial === true && vmatOf(material).ShaderName === LIQUID_SHADER;
}

/** The liquid colour: the material's colour parameter with its hue shift, wrapping. */
export function liquidColour(material: Material): Color {
  const { VectorParams = {}, FloatParams = {} } = vmatOf(material);
  const vector = VectorParams.g_vLiquidColor;
  const finite = Array.isArray(vector) && vector.length >= 3 && vector.slice(0, 3).every((value) => typeof value === "number" && Number.isFinite(value));
  const colour = finite ? new Color(vector[0] as number, vector[1] as number, vector[2] as number) : new Color(0.8, 0.08, 0.19);
  const shift = FloatParams.g_flLiquidColorHueShift;
  if (typeof shift === "number" && Number.isFinite(shift)) colour.offsetHSL(shift / 360, 0, 0);
  return colour;
}

export function liquidLevel(material: Material): number {
  const level = vmatOf(material).FloatParams?.g_flLiquidLevelHeight;
  return Math.min(0.95, Math.max(0.05, typeof level === "number" && Number.isFinite(level) ? level : 0.6));
}

function patch(material: MeshPhysicalMaterial, uniforms: LiquidUniforms): void {
  material.onBeforeCompile = (shader) => {
    Object.assign(shader.uniforms, uniforms);
    shader.vertexShader = shader.vertexShader
      .replace("#include <common>", "#include <common>\nvarying vec3 vLiquidPosition;")
      .replace("#include <begin_vertex>", "#include <begin_vertex>\nvLiquidPosition = transformed;");
    shader.fragmentShader = shader.fragmentShader
      .replace(
        "#include <common>",
        [
          "#include <common>",
          "varying vec3 vLiquidPosition;",
          "uniform sampler2D liquidMask;",
          "uniform vec3 liquidCentre;",
          "uniform float liquidSize;",
          "uniform vec3 liquidColour;",
          "uniform float liquidLevel;",
          "uniform vec3 liquidUp;",
          "uniform float liquidTime;",
          "uniform float liquidWobble;",
        ].join("\n"),
      )
      .replace(
        "#include <map_fragment>",
        [
          "#include <map_fragment>",
          "#ifdef USE_MAP",
          "float liquidMaskValue = texture2D(liquidMask, vMapUv).r;",
          "#else",
          "float liquidMaskValue = 1.0;",
          "#endif",
          "vec3 liquidP = (vLiquidPosition - liquidCentre) / liquidSize;",
          "float liquidWave = sin(17.0 * liquidP.x + 4.0 * liquidTime) * cos(19.0 * liquidP.z - 3.0 * liquidTime) * (0.003 + 0.035 * liquidWobble);",
          "float liquidSurface = dot(liquidP, liquidUp) - (liquidLevel - 0.5) + liquidWave;",
          "float liquidFilled = 1.0 - smoothstep(-0.009, 0.009, liquidSurface);",
          "float liquidMeniscus = exp(-125.0 * abs(liquidSurface));",
          "vec3 liquidFluid = liquidColour * (0.35 + 0.65 * liquidFilled) + 0.17 * liquidMeniscus;",
          "vec3 liquidCell = fract(35.0 * liquidP - vec3(0.0, 0.13 * liquidTime, 0.0)) - 0.5;",
          "float liquidBubble = exp(-pow((length(liquidCell) - 0.11) * 45.0, 2.0)) * 0.09 * liquidFilled;",
          "vec3 liquidGlass = mix(vec3(0.19, 0.23, 0.27), liquidFluid + liquidBubble, liquidFilled);",
          "diffuseColor.rgb = mix(diffuseColor.rgb, liquidGlass, liquidMaskValue);",
          "diffuseColor.a *= mix(1.0, mix(0.38, 0.96, liquidFilled), liquidMaskValue);",
        ].join("\n"),
      )
      .replace(
        "#include <roughnessmap_fragment>",
        "#include <roughnessmap_fragment>\nroughnessFactor = mix(roughnessFactor, 0.16 + 0.08 * liquidFilled, liquidMaskValue);",
      );
  };
  material.customProgramCacheKey = () => LIQUID_KEY;
}

const materialsOf = (mesh: Mesh): Material[] => (Array.isArray(mesh.material) ? mesh.material : [mesh.material]).filter(Boolean);

/** Replaces every liquid material of the scene; answers the new materials. */
export function prepareCharmLiquid(scene: Object3D, mask: () => Texture = loadMask): Set<MeshPhysicalMaterial> {
  const made = new Set<MeshPhysicalMaterial>();
  const found: LiquidState[] = [];
  let shared: Texture | null = null;
  scene.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh) return;
    const materials = materialsOf(mesh);
    if (!materials.some(isLiquidMaterial)) return;
    shared ??= mask();
    mesh.geometry.computeBoundingBox();
    const box = mesh.geometry.boundingBox ?? new Box3();
    const size = box.isEmpty() ? new Vector3() : box.getSize(new Vector3());
    const replaced = materials.map((material) => {
      if (!isLiquidMaterial(material)) return material;
      const old = material as MeshStandardMaterial;
      const uniforms: LiquidUniforms = {
        liquidMask: { value: shared as Texture },
        liquidCentre: { value: box.isEmpty() ? new Vector3() : box.getCenter(new Vector3()) },
        liquidSize: { value: Math.max(0.0001, size.x, size.y, size.z) },
        liquidColour: { value: liquidColour(old) },
        liquidLevel: { value: liquidLevel(old) },
        liquidUp: { value: new Vector3(0, 1, 0) },
        liquidTime: { value: 0 },
        liquidWobble: { value: 0 },
      };
      const liquid = new MeshPhysicalMaterial({
        name: old.name,
        map: old.map,
        normalMap: old.normalMap,
        normalScale: old.normalScale.clone(),
        side: old.side,
        roughness: 0.22,
        metalness: 0,
        transparent: true,
        opacity: 1,
        depthWrite: false,
        clearcoat: 0.8,
        clearcoatRoughness: 0.16,
        envMapIntensity: 0.8,
      });
      liquid.userData = { ...old.userData, velmoraLiquid: true };
      const keep = liquid as unknown as Record<string, unknown>;
      for (const [property, value] of Object.entries(old)) {
        if ((value as Texture)?.isTexture && value !== liquid.map && value !== liquid.normalMap) keep[`sourceResource_${property}`] = value;
      }
      keep.liquidMaskResource = shared;
      patch(liquid, uniforms);
      // Only the material goes: its textures live on in the new one.
      old.dispose();
      made.add(liquid);
      found.push({ mesh, uniforms, previous: null, wobble: 0 });
      return liquid;
    });
    mesh.material = Array.isArray(mesh.material) ? replaced : replaced[0];
  });
  if (found.length > 0) states.set(scene, [...(states.get(scene) ?? []), ...found]);
  return made;
}

/** Advances the liquids of a scene; answers whether it has any (they keep frames coming). */
export function updateCharmLiquid(scene: Object3D, time: number, seconds: number): boolean {
  const liquids = states.get(scene);
  if (!liquids || liquids.length === 0) return false;
  const dt = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  for (const liquid of liquids) {
    liquid.mesh.updateWorldMatrix(true, false);
    const rotation = liquid.mesh.getWorldQuaternion(new Quaternion());
    const change = liquid.previous ? liquid.previous.angleTo(rotation) : 0;
    liquid.previous = rotation.clone();
    liquid.wobble = Math.min(1, liquid.wobble * Math.exp(-3 * dt) + Math.min(0.2, change));
    liquid.uniforms.liquidWobble.value = liquid.wobble;
    liquid.uniforms.liquidUp.value.set(0, 1, 0).applyQuaternion(rotation.invert());
    liquid.uniforms.liquidTime.value = time;
  }
  return true;
}

/** The liquid materials of a scene (for the exporter). */
export function liquidMaterials(scene: Object3D): MeshPhysicalMaterial[] {
  const found: MeshPhysicalMaterial[] = [];
  scene.traverse((node) => {
    if ((node as Mesh).isMesh) for (const material of materialsOf(node as Mesh)) if (material.userData.velmoraLiquid) found.push(material as MeshPhysicalMaterial);
  });
  return found;
}
