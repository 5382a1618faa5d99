// The studio's prefiltered environment map (the cube-UV texture lit materials sample). The first
// renderer of the page filters it on the GPU and reads the texels back when the page is idle; every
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
let reading = false;

const POLL_MS = 16;
const idle = (run: () => void) => (window.requestIdleCallback ? window.requestIdleCallback(run) : window.setTimeout(run, 0));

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
 * Reads the filtered target through a pixel-pack buffer and a fence polled between tasks, so that
 * the page never waits for the GPU. Null when the context goes away or refuses the read.
 */
function readBack(renderer: WebGLRenderer, target: WebGLRenderTarget, alive: () => boolean): Promise<KeptMap | null> {
  const gl = renderer.getContext() as WebGL2RenderingContext;
  const { width, height } = target;
  const values = new Float32Array(width * height * 4);
  const buffer = gl.createBuffer();
  const previous = renderer.getRenderTarget();
  renderer.setRenderTarget(target);
  gl.bindBuffer(gl.PIXEL_PACK_BUFFER, buffer);
  gl.bufferData(gl.PIXEL_PACK_BUFFER, values.byteLength, gl.STREAM_READ);
  gl.readPixels(0, 0, width, height, gl.RGBA, gl.FLOAT, 0);
  gl.bindBuffer(gl.PIXEL_PACK_BUFFER, null);
  renderer.setRenderTarget(previous);
  const sync = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
  gl.flush();
  const release = () => {
    if (gl.isContextLost()) return;
    gl.deleteSync(sync);
    gl.deleteBuffer(buffer);
  };
  return new Promise((done) => {
    const poll = () => {
      if (!alive() || gl.isContextLost()) {
        release();
        return done(null);
      }
      if (gl.getSyncParameter(sync!, gl.SYNC_STATUS) !== gl.SIGNALED) return void window.setTimeout(poll, POLL_MS);
      gl.bindBuffer(gl.PIXEL_PACK_BUFFER, buffer);
      gl.getBufferSubData(gl.PIXEL_PACK_BUFFER, 0, values);
      gl.bindBuffer(gl.PIXEL_PACK_BUFFER, null);
      const refused = gl.getError() !== gl.NO_ERROR;
      release();
      done(refused ? null : { width, height, texels: toHalf(values) });
    };
    window.setTimeout(poll, POLL_MS);
  });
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
  let disposed = false;
  const alive = () => !disposed;
  if (!reading) {
    reading = true;
    idle(() => {
      const read = alive() ? readBack(renderer, target, alive) : Promise.resolve(null);
      void read.then((map) => {
        reading = false;
        kept ??= map;
      });
    });
  }
  return {
    texture: target.texture,
    dispose: () => {
      disposed = true;
      target.dispose();
    },
  };
}
