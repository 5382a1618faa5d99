// Renders materials drawn by the viewer's own shader code into standard PBR texture atlases, so
// that an exported file shows what the studio shows. One offscreen renderer per prepared model.
import {
  BufferAttribute, CanvasTexture, Color, Mesh, MeshStandardMaterial, NoColorSpace, NoBlending, NoToneMapping, OrthographicCamera, Scene,
  SRGBColorSpace, Vector4, WebGLRenderer, WebGLRenderTarget, DoubleSide, type BufferGeometry, type Material, type Object3D, type Texture,
  type WebGLProgramParametersWithUniforms,
} from "three";
import { liquidMasksLoaded } from "../charms/charmLiquid";
import { insertAfter, replaceChunk } from "../finish/shaderPatch";
import { waitForFrostAtlas } from "../frost/frostAtlas";
import {
  atlasRect, bakeSize, dilate, freeUvChannel, isIdentityRect, needsUnmappedUvs, rectKey, remapUvs, type AtlasRect,
} from "./bakeMath";

export const ATLAS_FAILED = "Could not create the export texture atlas.";
export const bakeFailed = (name: string) => `Could not bake ${name}.`;
export const noUvChannel = (name: string) => `No UV channel remains for ${name}.`;

type BakePass = "base" | "orm" | "normal";

interface MaterialUse {
  mesh: Mesh;
  start: number;
  count: number;
}

export interface BakedMaterials {
  /** Disposes the baked materials and their textures. */
  release: () => void;
}

const abortError = () => new DOMException("Aborted", "AbortError");
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

const PASS_OUTPUT: Record<BakePass, string> = {
  base: "gl_FragColor = vec4( sRGBTransferOETF( vec4( diffuseColor.rgb, 1.0 ) ).rgb, 1.0 );",
  orm: `
#ifdef USE_AOMAP
  float velmoraBakeAo = ( texture2D( aoMap, vAoMapUv ).r - 1.0 ) * aoMapIntensity + 1.0;
#else
  float velmoraBakeAo = 1.0;
#endif
  gl_FragColor = vec4( velmoraBakeAo, roughnessFactor, metalnessFactor, 1.0 );`,
  normal: `
#ifdef USE_NORMALMAP
  gl_FragColor = vec4( texture2D( normalMap, vNormalMapUv ).xyz, 1.0 );
#else
  gl_FragColor = vec4( 0.5, 0.5, 1.0, 1.0 );
#endif`,
};

// The frost relief as a tangent-space normal: the deposit's height gradient on the rest surface,
// limited like the shading relief, turned into the UV chart's tangent frame (mirrored charts flip
// the bitangent) and added to the material's own normal map. In the bake, screen space is the atlas.
const FROST_NORMAL_OUTPUT = `
{
  float velmoraH = 0.7 * frostHeight + 0.3 * frostFine;
  vec3 velmoraDx = dFdx( vFrostRest );
  vec3 velmoraDy = dFdy( vFrostRest );
  vec3 velmoraArea = cross( velmoraDx, velmoraDy );
  float velmoraA = max( length( velmoraArea ), 1e-15 );
  vec3 velmoraRestNormal = velmoraArea / velmoraA;
  vec3 velmoraGradient = ( cross( velmoraDy, velmoraRestNormal ) * dFdx( velmoraH ) + cross( velmoraRestNormal, velmoraDx ) * dFdy( velmoraH ) ) / velmoraA;
  float velmoraStrength = frostRelief * frostIceAmount * mix( 0.0008, 0.00065, frostThin );
  float velmoraLimit = velmoraStrength / max( 1.0, length( velmoraGradient ) * velmoraStrength / 0.28 );
  vec3 velmoraRestBump = -velmoraGradient * velmoraLimit;
  vec2 velmoraUvX = dFdx( vFrostUv );
  vec2 velmoraUvY = dFdy( vFrostUv );
  float velmoraHanded = ( velmoraUvX.x * velmoraUvY.y - velmoraUvY.x * velmoraUvX.y ) < 0.0 ? -1.0 : 1.0;
  vec3 velmoraObjectNormal = normalize( vFrostNormal );
  vec3 velmoraTangent = ( velmoraDx * velmoraUvY.y - velmoraDy * velmoraUvX.y ) * velmoraHanded;
  velmoraTangent -= velmoraObjectNormal * dot( velmoraObjectNormal, velmoraTangent );
  velmoraTangent = length( velmoraTangent ) > 1e-12 ? normalize( velmoraTangent ) : vec3( 1.0, 0.0, 0.0 );
  float velmoraFacing = dot( velmoraRestNormal, velmoraObjectNormal ) < 0.0 ? -1.0 : 1.0;
  vec3 velmoraBitangent = cross( velmoraObjectNormal, velmoraTangent ) * velmoraHanded * velmoraFacing;
  vec2 velmoraBump = vec2( dot( velmoraRestBump, velmoraTangent ), dot( velmoraRestBump, velmoraBitangent ) );
  vec3 velmoraBase = vec3( 0.0, 0.0, 1.0 );
#ifdef USE_NORMALMAP_TANGENTSPACE
  velmoraBase = texture2D( normalMap, vNormalMapUv ).xyz * 2.0 - 1.0;
  velmoraBase.xy *= normalScale;
#endif
  gl_FragColor = vec4( normalize( vec3( velmoraBase.xy + velmoraBump, velmoraBase.z ) ) * 0.5 + 0.5, 1.0 );
}`;

/** Materials the frost painter patched carry its relief into the normal pass. */
export const bakesFrostNormal = (material: Material) => material.userData.frostBakesNormal === true;

// Steps after the output that would change the written values.
const REMOVED_CHUNKS = [
  "#include <tonemapping_fragment>", "#include <colorspace_fragment>", "#include <fog_fragment>",
  "#include <premultiplied_alpha_fragment>", "#include <dithering_fragment>",
];

/** Every draw of each baked material: per group on multi-material meshes, else the whole range. */
function collectUses(root: Object3D, materials: ReadonlySet<Material>): Map<Material, MaterialUse[]> {
  const uses = new Map<Material, MaterialUse[]>();
  root.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh || !mesh.geometry.getAttribute("uv")) return;
    const add = (material: Material, start: number, count: number) => {
      if (!materials.has(material)) return;
      const list = uses.get(material) ?? [];
      list.push({ mesh, start, count });
      uses.set(material, list);
    };
    if (Array.isArray(mesh.material)) {
      for (const group of mesh.geometry.groups) {
        const material = mesh.material[group.materialIndex ?? 0];
        if (material) add(material, group.start, group.count);
      }
    } else {
      add(mesh.material, mesh.geometry.drawRange.start, mesh.geometry.drawRange.count);
    }
  });
  return uses;
}

/** The UV box of the vertices a use draws. */
function useRect(uses: readonly MaterialUse[]): AtlasRect {
  let minU = Infinity;
  let minV = Infinity;
  let maxU = -Infinity;
  let maxV = -Infinity;
  for (const { mesh, start, count } of uses) {
    const uv = mesh.geometry.getAttribute("uv");
    const index = mesh.geometry.getIndex();
    const total = index ? index.count : uv.count;
    const end = Math.min(total, Number.isFinite(count) ? start + count : total);
    for (let position = Math.max(0, start); position < end; position += 1) {
      const vertex = index ? index.getX(position) : position;
      const u = uv.getX(vertex);
      const v = uv.getY(vertex);
      minU = Math.min(minU, u);
      minV = Math.min(minV, v);
      maxU = Math.max(maxU, u);
      maxV = Math.max(maxV, v);
    }
  }
  return Number.isFinite(minU) ? atlasRect(minU, minV, maxU, maxV) : atlasRect(0, 0, 1, 1);
}

function bakeMaterialCopy(source: MeshStandardMaterial, rect: AtlasRect, pass: BakePass): MeshStandardMaterial {
  const copy = source.clone();
  Object.assign(copy, {
    side: DoubleSide, toneMapped: false, depthTest: false, depthWrite: false, blending: NoBlending, transparent: false,
    alphaTest: 0, alphaHash: false, vertexColors: false,
  });
  const rectangle = new Vector4(rect.x, rect.y, rect.width, rect.height);
  // The finish hooks of the source extend the shader first; the bake then takes over its ends.
  const finishHook = source.onBeforeCompile;
  const finishKey = source.customProgramCacheKey;
  copy.onBeforeCompile = (shader: WebGLProgramParametersWithUniforms, renderer: WebGLRenderer) => {
    finishHook.call(copy, shader, renderer);
    shader.uniforms.velmoraBakeRect = { value: rectangle };
    shader.vertexShader = insertAfter(shader.vertexShader, "#include <common>", "uniform vec4 velmoraBakeRect;\n");
    shader.vertexShader = insertAfter(
      shader.vertexShader,
      "#include <project_vertex>",
      "gl_Position = vec4( ( ( uv - velmoraBakeRect.xy ) / velmoraBakeRect.zw ) * 2.0 - 1.0, 0.0, 1.0 );\n",
    );
    const output = pass === "normal" && bakesFrostNormal(source) ? FROST_NORMAL_OUTPUT : PASS_OUTPUT[pass];
    let fragment = replaceChunk(shader.fragmentShader, "#include <opaque_fragment>", output);
    for (const chunk of REMOVED_CHUNKS) fragment = replaceChunk(fragment, chunk, "");
    shader.fragmentShader = fragment;
  };
  copy.customProgramCacheKey = () => `${finishKey.call(source)}|velmora-bake-${pass}-${rectKey(rect)}`;
  return copy;
}

function renderPass(renderer: WebGLRenderer, uses: readonly MaterialUse[], material: MeshStandardMaterial, size: number): Uint8Array {
  const scene = new Scene();
  for (const use of uses) {
    const mesh = new Mesh(use.mesh.geometry, material);
    mesh.frustumCulled = false;
    // A range of the shared geometry: draw only this use's part, then put the range back.
    const savedRange = { ...use.mesh.geometry.drawRange };
    mesh.onBeforeRender = () => mesh.geometry.setDrawRange(use.start, use.count);
    mesh.onAfterRender = () => mesh.geometry.setDrawRange(savedRange.start, savedRange.count);
    scene.add(mesh);
  }
  const camera = new OrthographicCamera(-1, 1, 1, -1, 0, 1);
  const target = new WebGLRenderTarget(size, size, { depthBuffer: false });
  try {
    renderer.setRenderTarget(target);
    renderer.clear();
    renderer.render(scene, camera);
    const pixels = new Uint8Array(size * size * 4);
    renderer.readRenderTargetPixels(target, 0, 0, size, size, pixels);
    return pixels;
  } finally {
    renderer.setRenderTarget(null);
    target.dispose();
    material.dispose();
  }
}

function atlasTexture(pixels: Uint8Array, size: number, name: string, srgb: boolean): CanvasTexture {
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = size;
  const context = canvas.getContext("2d");
  if (!context) throw new Error(ATLAS_FAILED);
  context.putImageData(new ImageData(new Uint8ClampedArray(pixels), size, size), 0, 0);
  const texture = new CanvasTexture(canvas);
  texture.name = name;
  texture.flipY = false;
  texture.colorSpace = srgb ? SRGBColorSpace : NoColorSpace;
  texture.needsUpdate = true;
  return texture;
}

const imageWidth = (texture: Texture | null) => (texture?.image as { width?: number } | undefined)?.width ?? 0;

interface Baked {
  material: MeshStandardMaterial;
  rect: AtlasRect;
  textures: Texture[];
}

function bakeOne(renderer: WebGLRenderer, source: MeshStandardMaterial, uses: readonly MaterialUse[], rect: AtlasRect): Baked {
  const size = bakeSize(imageWidth(source.map), imageWidth(source.roughnessMap));
  const base = renderPass(renderer, uses, bakeMaterialCopy(source, rect, "base"), size);
  const orm = renderPass(renderer, uses, bakeMaterialCopy(source, rect, "orm"), size);
  if (!orm.some((value, index) => index % 4 === 3 && value > 0)) throw new Error(bakeFailed(source.name));
  const frost = bakesFrostNormal(source);
  const normal = source.normalMap || frost ? renderPass(renderer, uses, bakeMaterialCopy(source, rect, "normal"), size) : null;
  for (const image of [base, orm, normal]) if (image) dilate(image, size, size, 3);
  const textures: Texture[] = [];
  try {
    const colour = atlasTexture(base, size, `${source.name}_BaseColor`, true);
    textures.push(colour);
    const surface = atlasTexture(orm, size, `${source.name}_MetallicRoughness`, false);
    textures.push(surface);
    const normalMap = normal ? atlasTexture(normal, size, `${source.name}_Normal`, false) : null;
    if (normalMap) textures.push(normalMap);
    const material = source.clone();
    Object.assign(material, {
      map: colour, aoMap: surface, aoMapIntensity: 1, roughnessMap: surface, metalnessMap: surface, normalMap, alphaMap: null,
      color: new Color(1, 1, 1), opacity: 1, roughness: 1, metalness: 1,
    });
    if (frost) material.normalScale.set(1, 1);
    // The copy is a plain standard material: no painter's hook or program key comes along.
    delete material.userData.frostBakesNormal;
    return { material, rect, textures };
  } catch (error) {
    for (const texture of textures) texture.dispose();
    throw error;
  }
}

const OWN_MAPS = new Set(["map", "aoMap", "roughnessMap", "metalnessMap", "normalMap", "alphaMap"]);

/** The material's other textures on channel 0 that must keep the unmapped UVs. */
function texturesKeepingUvs(material: MeshStandardMaterial, rect: AtlasRect): [string, Texture][] {
  const kept: [string, Texture][] = [];
  for (const [key, value] of Object.entries(material)) {
    if (OWN_MAPS.has(key) || !(value as Texture | null)?.isTexture) continue;
    const texture = value as Texture;
    if (texture.channel === 0 && needsUnmappedUvs(texture, rect)) kept.push([key, texture]);
  }
  return kept;
}

/**
 * Moves every baked material's meshes into its rectangle. A geometry is changed once; meshes whose
 * rectangles differ get their own copy first.
 */
function remapGeometries(baked: ReadonlyMap<Material, Baked>, uses: ReadonlyMap<Material, MaterialUse[]>, created: Texture[]): void {
  const rectOfGeometry = new Map<BufferGeometry, string>();
  const remapped = new Set<BufferGeometry>();
  for (const [source, result] of baked) {
    const key = rectKey(result.rect);
    const meshes = [...new Set((uses.get(source) ?? []).map((use) => use.mesh))];
    for (const mesh of meshes) {
      const claimed = rectOfGeometry.get(mesh.geometry);
      if (claimed !== undefined && claimed !== key) mesh.geometry = mesh.geometry.clone();
      rectOfGeometry.set(mesh.geometry, key);
    }
    if (isIdentityRect(result.rect)) continue;
    const kept = texturesKeepingUvs(result.material, result.rect);
    if (kept.length > 0) {
      const channel = freeUvChannel(meshes.map((mesh) => Object.keys(mesh.geometry.attributes)));
      if (channel === null) throw new Error(noUvChannel(source.name));
      for (const mesh of meshes) {
        if (!mesh.geometry.getAttribute(`uv${channel}`)) mesh.geometry.setAttribute(`uv${channel}`, mesh.geometry.getAttribute("uv").clone());
      }
      for (const [key, texture] of kept) {
        const moved = texture.clone();
        moved.channel = channel;
        created.push(moved);
        (result.material as unknown as Record<string, Texture>)[key] = moved;
      }
    }
    for (const mesh of meshes) {
      if (remapped.has(mesh.geometry)) continue;
      remapped.add(mesh.geometry);
      const uv = mesh.geometry.getAttribute("uv") as BufferAttribute;
      const values = Float32Array.from(uv.array as ArrayLike<number>);
      remapUvs(values, result.rect);
      mesh.geometry.setAttribute("uv", new BufferAttribute(values, 2, uv.normalized));
    }
  }
}

function swapMaterials(root: Object3D, baked: ReadonlyMap<Material, Baked>): void {
  root.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh) return;
    if (Array.isArray(mesh.material)) mesh.material = mesh.material.map((material) => baked.get(material)?.material ?? material);
    else mesh.material = baked.get(mesh.material)?.material ?? mesh.material;
  });
}

/** Bakes the set's materials into atlases and puts the baked copies on the model's meshes. */
function unlessAborted(work: Promise<void>, signal?: AbortSignal): Promise<void> {
  if (!signal) return work;
  return new Promise((resolve, reject) => {
    const aborted = () => reject(abortError());
    if (signal.aborted) return aborted();
    signal.addEventListener("abort", aborted, { once: true });
    work.then(resolve, reject).finally(() => signal.removeEventListener("abort", aborted));
  });
}

export async function bakeExportMaterials(root: Object3D, bakeSet: Iterable<Material>, signal?: AbortSignal): Promise<BakedMaterials> {
  if (signal?.aborted) throw abortError();
  const materials = new Set([...bakeSet].filter((material): material is MeshStandardMaterial => material instanceof MeshStandardMaterial));
  if (materials.size === 0) return { release: () => {} };
  if ([...materials].some(bakesFrostNormal)) await waitForFrostAtlas(signal);
  // A charm liquid's mask loads on its own; baked before it arrives, the charm would show no liquid.
  await unlessAborted(liquidMasksLoaded(materials), signal);
  root.updateMatrixWorld(true);
  const uses = collectUses(root, materials);
  const baked = new Map<Material, Baked>();
  const created: Texture[] = [];
  const releaseBaked = () => {
    for (const result of baked.values()) {
      for (const texture of result.textures) texture.dispose();
      result.material.dispose();
    }
    for (const texture of created) texture.dispose();
  };
  const canvas = document.createElement("canvas");
  const renderer = new WebGLRenderer({ canvas, alpha: true, premultipliedAlpha: false, antialias: false, preserveDrawingBuffer: false });
  try {
    renderer.toneMapping = NoToneMapping;
    renderer.setClearColor(0x000000, 0);
    for (const [material, materialUses] of uses) {
      await nextTask();
      if (signal?.aborted) throw abortError();
      const rect = useRect(materialUses);
      baked.set(material, bakeOne(renderer, material as MeshStandardMaterial, materialUses, rect));
    }
    remapGeometries(baked, uses, created);
    swapMaterials(root, baked);
  } catch (error) {
    releaseBaked();
    throw error;
  } finally {
    renderer.dispose();
    renderer.forceContextLoss();
  }
  let released = false;
  return {
    release: () => {
      if (released) return;
      released = true;
      releaseBaked();
    },
  };
}
