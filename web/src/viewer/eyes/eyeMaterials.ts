// Rebuilds agent irises that the glTF export cannot carry: finds each eye's surface and centre
// around its eyeball bone, darkens a pupil into the game's iris texture (or the carried one), and
// projects it onto the eye surface (preview) or adds a small iris cap (geometry).
import {
  BufferAttribute, BufferGeometry, CanvasTexture, Color, LinearSRGBColorSpace, Matrix4, Mesh, MeshStandardMaterial, Object3D, Ray, SRGBColorSpace, TextureLoader,
  Triangle, Vector2, Vector3, type Material, type SkinnedMesh, type Texture,
} from "three";
import type { GLTFParser } from "three/examples/jsm/loaders/GLTFLoader.js";
import { EYEBALL_NAMES, GAZE_PIVOT } from "./gaze";

export const DEFAULT_IRIS = "assets/eyes/brown_01.webp";
const SCLERA = new Vector3(0.65, 0.55, 0.5);

/** A triangle of an eye surface in the eyeball's frame, with its texture coordinates and material. */
export interface EyeTriangle {
  points: Vector3[];
  uvs: Vector2[] | null;
  material: Material;
}

type Extras = { vmat?: { ShaderName?: unknown; IntParams?: Record<string, unknown>; FloatParams?: Record<string, unknown> }; velmoraEyeTexture?: { index?: unknown }; velmoraEyeMaskTexture?: { index?: unknown } };

const extrasOf = (material: Material) => material.userData as Extras;
const isCharacter = (material: Material) => extrasOf(material).vmat?.ShaderName === "csgo_character.vfx";
const hasEyeballs = (material: Material) => {
  const value = extrasOf(material).vmat?.IntParams?.F_EYEBALLS;
  return value !== undefined && value !== null && value !== 0 && value !== false && value !== "0";
};
const isStandard = (material: Material): material is MeshStandardMaterial => (material as MeshStandardMaterial).isMeshStandardMaterial === true;

/** A float parameter clamped to its range; a missing or non-finite value takes its default. */
export function eyeParameter(params: Record<string, unknown> | undefined, name: string, fallback: number, min: number, max: number): number {
  const value = params?.[name];
  const number = typeof value === "number" ? value : typeof value === "string" ? Number(value) : Number.NaN;
  return Math.min(max, Math.max(min, Number.isFinite(number) ? number : fallback));
}

export interface EyeParameters {
  radius: number;
  irisSize: number;
  pupil: number;
}

export function eyeParameters(extras: Extras | undefined): EyeParameters {
  const params = extras?.vmat?.FloatParams;
  return {
    radius: eyeParameter(params, "g_flEyeBallRadius1", 0.6, 0.45, 0.75) * 0.0254,
    irisSize: 0.031 * eyeParameter(params, "g_flEyeIrisSize1", 1, 0.5, 1.5),
    pupil: eyeParameter(params, "g_flEyePupilSize1", 0.143, 0.025, 0.35),
  };
}

const HEAD_WORDS = new Set(["head", "hair"]);

interface Surfaces {
  materials: Set<Material>;
  extras: Extras | undefined;
  authored: boolean;
}

function eyeSurfaces(model: Object3D): Surfaces | null {
  const visible: Material[] = [];
  model.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh || !mesh.visible) return;
    for (const material of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) if (material.visible && isStandard(material)) visible.push(material);
  });
  const character = visible.filter(isCharacter);
  if (character.length > 0) {
    const eyes = character.filter(hasEyeballs);
    if (eyes.length === 0) return null;
    const named = eyes.find((material) => extrasOf(material).velmoraEyeTexture !== undefined) ?? eyes[0];
    return { materials: new Set(eyes), extras: extrasOf(named), authored: true };
  }
  const heads = visible.filter((material) => {
    const lower = material.name.toLowerCase();
    return (lower.startsWith("tm_") || lower.startsWith("ctm_")) && lower.split("_").some((word) => HEAD_WORDS.has(word));
  });
  return heads.length > 0 ? { materials: new Set(heads), extras: undefined, authored: false } : null;
}

/** Triangles of the eye surfaces in the eyeball's frame, near its origin. */
function candidateTriangles(model: Object3D, surfaces: Set<Material>, eyeball: Object3D, radius: number): EyeTriangle[] {
  const toEye = new Matrix4().copy(eyeball.matrixWorld).invert();
  const triangles: EyeTriangle[] = [];
  model.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh) return;
    const materials = Array.isArray(mesh.material) ? mesh.material : [mesh.material];
    const geometry = mesh.geometry as BufferGeometry;
    const position = geometry.getAttribute("position");
    if (!position) return;
    const uv = geometry.getAttribute("uv");
    const index = geometry.getIndex();
    const groups = geometry.groups.length > 0 ? geometry.groups : [{ start: 0, count: index ? index.count : position.count, materialIndex: 0 }];
    const corner = (at: number) => {
      const vertex = new Vector3();
      (mesh as SkinnedMesh).isSkinnedMesh ? (mesh as SkinnedMesh).getVertexPosition(at, vertex) : vertex.fromBufferAttribute(position, at);
      return vertex.applyMatrix4(mesh.matrixWorld).applyMatrix4(toEye);
    };
    for (const group of groups) {
      const material = materials[group.materialIndex ?? 0];
      if (!material || !surfaces.has(material)) continue;
      for (let i = group.start; i + 2 < group.start + group.count; i += 3) {
        const ids = [0, 1, 2].map((k) => (index ? index.getX(i + k) : i + k));
        const points = ids.map(corner);
        if (!points.some((point) => point.length() < 1.6 * radius)) continue;
        triangles.push({ points, uvs: uv ? ids.map((at) => new Vector2(uv.getX(at), uv.getY(at))) : null, material });
      }
    }
  });
  return triangles;
}

/** The hit of a ray along −X from (1.6·d, y, z) against the front faces: the largest x within the eye's shell. */
function probeHit(triangles: readonly (readonly Vector3[])[], radius: number, y: number, z: number): { x: number; index: number } | null {
  const ray = new Ray(new Vector3(1.6 * radius, y, z), new Vector3(-1, 0, 0));
  const hit = new Vector3();
  let best: { x: number; index: number } | null = null;
  triangles.forEach(([a, b, c], index) => {
    if (!ray.intersectTriangle(a, b, c, true, hit)) return;
    if (hit.x >= 0.68 * radius && hit.x <= 1.15 * radius && (best === null || hit.x > best.x)) best = { x: hit.x, index };
  });
  return best;
}

/** The centre of an eye in its bone's frame, or null when no surface lies in front of it. */
export function eyeCentre(triangles: readonly (readonly Vector3[])[], radius: number): Vector3 | null {
  const probe = (y: number, z: number): number | null => probeHit(triangles, radius, y, z)?.x ?? null;
  const front = probe(0, 0);
  if (front === null) return null;
  const at = (value: number | null) => value ?? front;
  const sy = (at(probe(-0.16 * radius, 0)) - at(probe(0.16 * radius, 0))) / (0.32 * radius);
  const sz = (at(probe(0, -0.105 * radius)) - at(probe(0, 0.105 * radius))) / (0.21 * radius);
  const clamp = (value: number) => Math.max(-0.25, Math.min(0.25, value));
  const normal = new Vector3(1, clamp(sy), clamp(sz)).normalize();
  return new Vector3(front, 0, 0).addScaledVector(normal, -radius);
}

/** One texel of a texture's image at a UV already in image space, as linear RGB; null when unreadable. */
function texel(texture: Texture, uv: Vector2): Color | null {
  const image = texture.image as { width?: number; height?: number; data?: ArrayLike<number> } | null;
  const width = image?.width ?? 0;
  const height = image?.height ?? 0;
  if (!image || width <= 0 || height <= 0) return null;
  const x = Math.min(width - 1, Math.max(0, Math.floor(uv.x * width)));
  const y = Math.min(height - 1, Math.max(0, Math.floor(uv.y * height)));
  let rgb: ArrayLike<number>;
  if (image.data) {
    const channels = image.data.length / (width * height);
    const at = (y * width + x) * channels;
    rgb = [image.data[at], image.data[at + 1], image.data[at + 2]];
  } else {
    try {
      const canvas = document.createElement("canvas");
      canvas.width = 1;
      canvas.height = 1;
      const context = canvas.getContext("2d", { willReadFrequently: true });
      if (!context) return null;
      context.drawImage(image as CanvasImageSource, x, y, 1, 1, 0, 0, 1, 1);
      rgb = context.getImageData(0, 0, 1, 1).data;
    } catch {
      return null;
    }
  }
  const space = texture.colorSpace === SRGBColorSpace ? SRGBColorSpace : LinearSRGBColorSpace;
  return new Color().setRGB(rgb[0] / 255, rgb[1] / 255, rgb[2] / 255, space);
}

/**
 * The sclera colour of an eye: the colour map's texel under the front hit (its UV through the
 * texture's own transform) times the material colour; the fixed colour when there is no hit or
 * the image cannot be read.
 */
export function scleraColour(triangles: readonly EyeTriangle[], radius: number): Vector3 {
  const front = probeHit(triangles.map((triangle) => triangle.points), radius, 0, 0);
  if (!front) return SCLERA.clone();
  const { points, uvs, material } = triangles[front.index];
  const base = (material as MeshStandardMaterial).color ?? new Color(1, 1, 1);
  const map = (material as MeshStandardMaterial).map;
  let colour = new Color(1, 1, 1);
  if (map) {
    if (!uvs) return SCLERA.clone();
    const uv = Triangle.getInterpolation(new Vector3(front.x, 0, 0), points[0], points[1], points[2], uvs[0], uvs[1], uvs[2], new Vector2());
    if (!uv) return SCLERA.clone();
    map.updateMatrix();
    const sampled = texel(map, map.transformUv(uv));
    if (!sampled) return SCLERA.clone();
    colour = sampled;
  }
  return new Vector3(colour.r * base.r, colour.g * base.g, colour.b * base.b);
}

async function irisSource(parser: GLTFParser | null, extras: Extras | undefined): Promise<{ texture: Texture; game: boolean }> {
  const index = extras?.velmoraEyeTexture?.index;
  const textures = (parser?.json as { textures?: unknown[] } | undefined)?.textures;
  if (parser && typeof index === "number" && Number.isInteger(index) && index >= 0 && index < (textures?.length ?? 0)) {
    try {
      return { texture: (await parser.getDependency("texture", index)) as Texture, game: true };
    } catch {
      // A texture the file cannot give falls back to the carried iris.
    }
  }
  const texture = await new TextureLoader().loadAsync(new URL(DEFAULT_IRIS, document.baseURI).href);
  return { texture, game: false };
}

async function maskSource(parser: GLTFParser | null, extras: Extras | undefined): Promise<Texture | null> {
  const index = extras?.velmoraEyeMaskTexture?.index;
  const textures = (parser?.json as { textures?: unknown[] } | undefined)?.textures;
  if (!parser || typeof index !== "number" || !Number.isInteger(index) || index < 0 || index >= (textures?.length ?? 0)) return null;
  try {
    return (await parser.getDependency("texture", index)) as Texture;
  } catch {
    return null;
  }
}

/** The iris with a dark pupil painted over its own pixels. */
function withPupil(source: Texture, pupil: number): Texture {
  const image = source.image as CanvasImageSource & { width: number; height: number };
  const canvas = document.createElement("canvas");
  canvas.width = image.width;
  canvas.height = image.height;
  const context = canvas.getContext("2d")!;
  context.drawImage(image, 0, 0);
  const r = (Math.min(canvas.width, canvas.height) / 2) * Math.min(0.35, Math.max(0.025, pupil));
  const gradient = context.createRadialGradient(canvas.width / 2, canvas.height / 2, 0.93 * r, canvas.width / 2, canvas.height / 2, r);
  gradient.addColorStop(0, "#090706");
  gradient.addColorStop(1, "#09070600");
  context.globalCompositeOperation = "source-atop";
  context.fillStyle = gradient;
  context.fillRect(0, 0, canvas.width, canvas.height);
  const texture = new CanvasTexture(canvas);
  texture.name = source.name;
  texture.colorSpace = SRGBColorSpace;
  texture.flipY = source.flipY;
  source.dispose();
  return texture;
}

interface Eye {
  pivot: Object3D;
  radius: number;
  sclera: Vector3;
}

function irisCap(eye: Eye, centre: Vector3, irisSize: number, flip: boolean, material: MeshStandardMaterial): Mesh {
  const positions: number[] = [];
  const normals: number[] = [];
  const uvs: number[] = [];
  const indices: number[] = [];
  const R = eye.radius + 0.00055;
  for (let k = 0; k <= 6; k++) {
    const rho = (0.42 * eye.radius * k) / 6;
    for (let j = 0; j <= 32; j++) {
      const angle = (2 * Math.PI * j) / 32;
      const a = rho * Math.cos(angle);
      const b = rho * Math.sin(angle);
      const y = a - centre.y;
      const z = b - centre.z;
      const x = Math.sqrt(Math.max(0, R * R - y * y - z * z));
      positions.push(x, y, z);
      normals.push(x / R, y / R, z / R);
      uvs.push(0.5 + a / irisSize, 0.5 + (flip ? -b : b) / irisSize);
    }
  }
  for (let k = 0; k < 6; k++) {
    for (let j = 0; j < 32; j++) {
      const p = k * 33 + j;
      indices.push(p, p + 33, p + 1, p + 1, p + 33, p + 34);
    }
  }
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new BufferAttribute(new Float32Array(positions), 3));
  geometry.setAttribute("normal", new BufferAttribute(new Float32Array(normals), 3));
  geometry.setAttribute("uv", new BufferAttribute(new Float32Array(uvs), 2));
  geometry.setIndex(indices);
  return new Mesh(geometry, material);
}

function projectIrises(surfaces: Set<Material>, eyes: Eye[], iris: Texture, mask: Texture | null, irisSize: number, flip: boolean): void {
  const frames = eyes.map(() => new Matrix4());
  let users = 0;
  const count = eyes.length;
  for (const material of surfaces) {
    if (!isStandard(material)) continue;
    users += 1;
    const previousCompile = material.onBeforeCompile;
    const previousKey = material.customProgramCacheKey;
    const previousDispose = () => {
      material.removeEventListener("dispose", onDispose);
      users -= 1;
      if (users === 0) {
        iris.dispose();
        mask?.dispose();
      }
    };
    const onDispose = () => previousDispose();
    material.addEventListener("dispose", onDispose);
    material.onBeforeRender = () => {
      eyes.forEach((eye, i) => frames[i].copy(eye.pivot.matrixWorld).invert());
    };
    material.onBeforeCompile = (shader, renderer) => {
      previousCompile.call(material, shader, renderer);
      shader.uniforms.velmoraIrisFrames = { value: frames };
      shader.uniforms.velmoraIrisMap = { value: iris };
      shader.uniforms.velmoraIrisMask = { value: mask };
      shader.uniforms.velmoraEyeRadius = { value: eyes.map((eye) => eye.radius) };
      shader.uniforms.velmoraIrisSize = { value: irisSize };
      shader.uniforms.velmoraIrisFlip = { value: flip ? -1 : 1 };
      shader.uniforms.velmoraSclera = { value: eyes.map((eye) => eye.sclera) };
      shader.vertexShader = shader.vertexShader
        .replace("#include <common>", `#include <common>\nvarying vec3 velmoraWorld;${mask ? "\nvarying vec2 velmoraMaskUv;" : ""}`)
        .replace(
          "#include <worldpos_vertex>",
          `#include <worldpos_vertex>\n\tvelmoraWorld = ( modelMatrix * vec4( transformed, 1.0 ) ).xyz;${mask ? "\n\tvelmoraMaskUv = uv;" : ""}`,
        );
      shader.fragmentShader = shader.fragmentShader
        .replace(
          "#include <common>",
          `#include <common>\nvarying vec3 velmoraWorld;\nuniform mat4 velmoraIrisFrames[${count}];\nuniform float velmoraEyeRadius[${count}];\nuniform sampler2D velmoraIrisMap;\nuniform float velmoraIrisSize;\nuniform float velmoraIrisFlip;\nuniform vec3 velmoraSclera[${count}];${mask ? "\nuniform sampler2D velmoraIrisMask;\nvarying vec2 velmoraMaskUv;" : ""}`,
        )
        .replace(
          "#include <map_fragment>",
          `#include <map_fragment>
\tfor ( int i = 0; i < ${count}; i ++ ) {
\t\tvec3 eyeLocal = ( velmoraIrisFrames[ i ] * vec4( velmoraWorld, 1.0 ) ).xyz;
\t\tfloat d = velmoraEyeRadius[ i ];
\t\tfloat rho = length( eyeLocal.yz ) / ( 0.42 * d );
\t\tif ( rho >= 1.0 || eyeLocal.x <= 0.0 ) continue;
${mask
  ? "\t\tfloat coverage = texture2D( velmoraIrisMask, velmoraMaskUv ).r;"
  : `\t\tvec2 hue = diffuseColor.gb / max( diffuseColor.r, 0.02 );
\t\tvec3 sclera = velmoraSclera[ i ];
\t\tvec3 scl = vec3( sclera.g / max( 0.02, sclera.r ), sclera.b / max( 0.02, sclera.r ), sclera.r );
\t\tvec2 match = smoothstep( scl.xy - 0.28, scl.xy - 0.12, hue );
\t\tfloat coverage = match.x * match.y * smoothstep( 0.39 * scl.z, 0.67 * scl.z, diffuseColor.r );`}
\t\tcoverage *= smoothstep( 0.43, 0.64, eyeLocal.x / d ) * ( 1.0 - smoothstep( 1.12, 1.30, eyeLocal.x / d ) );
\t\tvec4 irisColor = texture2D( velmoraIrisMap, 0.5 + vec2( eyeLocal.y, eyeLocal.z * velmoraIrisFlip ) / velmoraIrisSize );
\t\tdiffuseColor.rgb = mix( diffuseColor.rgb, irisColor.rgb, coverage * irisColor.a * ( 1.0 - smoothstep( 0.90, 1.0, rho ) ) );
\t}`,
        );
    };
    material.customProgramCacheKey = () => `${previousKey.call(material)}/projected-irises-${count}-${mask ? "true" : "false"}`;
    material.needsUpdate = true;
  }
}

const isGazePivot = (node: Object3D) => node.name === GAZE_PIVOT || node.name.startsWith(`${GAZE_PIVOT}_`);

/** Adds irises once per loaded agent; does nothing when they are there or cannot be placed. */
export async function addEyeMaterials(model: Object3D, parser: GLTFParser | null, options: { preview: boolean }): Promise<void> {
  const eyeballs = EYEBALL_NAMES.map((name) => model.getObjectByName(name)).filter((node): node is Object3D => node !== undefined);
  if (eyeballs.length === 0 || eyeballs.some((eyeball) => eyeball.children.some(isGazePivot))) return;
  const surfaces = eyeSurfaces(model);
  if (!surfaces) return;
  const parameters = eyeParameters(surfaces.extras);
  model.updateMatrixWorld(true);
  const eyes: Eye[] = [];
  const centres: Vector3[] = [];
  for (const eyeball of eyeballs) {
    const triangles = candidateTriangles(model, surfaces.materials, eyeball, parameters.radius);
    const centre = eyeCentre(triangles.map((triangle) => triangle.points), parameters.radius);
    if (!centre) continue;
    const pivot = new Object3D();
    pivot.name = `${GAZE_PIVOT}_${eyeball.name.slice(-1)}`;
    pivot.position.copy(centre);
    pivot.userData.authoredEye = surfaces.authored;
    eyeball.add(pivot);
    eyes.push({ pivot, radius: parameters.radius, sclera: options.preview ? scleraColour(triangles, parameters.radius) : SCLERA.clone() });
    centres.push(centre);
  }
  if (eyes.length === 0) return;
  let source: { texture: Texture; game: boolean };
  try {
    source = await irisSource(parser, surfaces.extras);
  } catch {
    // Without an iris picture the eyes keep their pivots for the gaze and show the plain surface.
    return;
  }
  const iris = withPupil(source.texture, parameters.pupil);
  const flip = iris.flipY;
  if (options.preview) {
    const mask = await maskSource(parser, surfaces.extras);
    projectIrises(surfaces.materials, eyes, iris, mask, parameters.irisSize, flip);
    return;
  }
  const material = new MeshStandardMaterial({ name: source.game ? iris.name || "CS2 iris" : "CS2 iris", map: iris, roughness: 0.64, alphaTest: source.game ? 0.5 : 0 });
  eyes.forEach((eye, i) => {
    const cap = irisCap(eye, centres[i], parameters.irisSize, flip, material);
    cap.name = `Iris ${eye.pivot.name.slice(-1).toUpperCase()}`;
    eye.pivot.add(cap);
  });
}
