// The studio's prefiltered environment map (the cube-UV texture lit materials sample). The first
// renderer of the page filters it on the GPU and, when its view closes, reads the texels back; every
// later renderer uploads those texels instead of filtering the same studio again (a float upload,
// two shader compiles and a stack of render passes per view).
import {
  CubeUVReflectionMapping,
  DataTexture,
  DataUtils,
  HalfFloatType,
  LinearFilter,
  LinearSRGBColorSpace,
  PMREMGenerator,
  RGBAFormat,
  type Texture,
  type WebGLRenderer,
  type WebGLRenderTarget,
} from "three";
import { buildStudioEnvironment } from "./studioLight";
import { studioEnvironmentTexels } from "./studioTexels";

export interface StudioEnvironmentMap {
  texture: Texture;
  dispose: () => void;
}

interface KeptMap {
  width: number;
  height: number;
  /** Half floats, RGBA, rows from the bottom (as the GPU holds them). */
  texels: Uint16Array;
}

let kept: KeptMap | null = null;

function keptTexture(map: KeptMap): DataTexture {
  const texture = new DataTexture(map.texels, map.width, map.height, RGBAFormat, HalfFloatType);
  // The same sampling as the filtered render target's texture.
  texture.mapping = CubeUVReflectionMapping;
  texture.colorSpace = LinearSRGBColorSpace;
  texture.magFilter = LinearFilter;
  texture.minFilter = LinearFilter;
  texture.generateMipmaps = false;
  texture.needsUpdate = true;
  return texture;
}

const Float16 = (globalThis as { Float16Array?: new (values: Float32Array) => ArrayBufferView }).Float16Array;

/** The read-back floats as half floats (exact: they were half floats on the GPU). */
function toHalf(values: Float32Array): Uint16Array {
  if (Float16) {
    const half = new Float16(values);
    return new Uint16Array(half.buffer, half.byteOffset, values.length);
  }
  const half = new Uint16Array(values.length);
  for (let i = 0; i < values.length; i++) half[i] = DataUtils.toHalfFloat(values[i]);
  return half;
}

/**
 * The filtered target's texels, or null when the context is gone or refuses the read. Called as the
 * view closes: its frames are drawn by then, so the read waits for no frame of the view.
 */
function readBack(renderer: WebGLRenderer, target: WebGLRenderTarget): KeptMap | null {
  const gl = renderer.getContext() as WebGL2RenderingContext;
  if (gl.isContextLost()) return null;
  const { width, height } = target;
  const values = new Float32Array(width * height * 4);
  const previous = renderer.getRenderTarget();
  renderer.setRenderTarget(target);
  gl.readPixels(0, 0, width, height, gl.RGBA, gl.FLOAT, values);
  renderer.setRenderTarget(previous);
  return gl.getError() === gl.NO_ERROR ? { width, height, texels: toHalf(values) } : null;
}

/** The filtered studio environment for `renderer`: from the page's kept texels, or filtered here. */
export function studioEnvironmentMap(renderer: WebGLRenderer): StudioEnvironmentMap {
  if (kept) {
    const texture = keptTexture(kept);
    return { texture, dispose: () => texture.dispose() };
  }
  const equirect = buildStudioEnvironment(studioEnvironmentTexels());
  const generator = new PMREMGenerator(renderer);
  const target = generator.fromEquirectangular(equirect);
  generator.dispose();
  equirect.dispose();
  return {
    texture: target.texture,
    dispose: () => {
      // Another view of the page may have kept the texels meanwhile.
      kept ??= readBack(renderer, target);
      target.dispose();
    },
  };
}
