// Straight (un-premultiplied) pixels of a PNG. A 2D canvas stores premultiplied colour and loses
// the colour of nearly transparent pixels, so the decoded bitmap is read back through WebGL2.
import { readLocalPng } from "../finish/localPng";
import type { Pixels } from "./stickerBake";

export const DECODE_FAILED = "Could not decode the native sticker image.";
const MAX_SIDE = 8192;

let shared: WebGL2RenderingContext | null = null;

function context(): WebGL2RenderingContext {
  if (shared && !shared.isContextLost()) return shared;
  const canvas = typeof OffscreenCanvas === "function" ? new OffscreenCanvas(1, 1) : document.createElement("canvas");
  const gl = canvas.getContext("webgl2", { alpha: true, premultipliedAlpha: false, antialias: false, depth: false, stencil: false }) as WebGL2RenderingContext | null;
  if (!gl) throw new Error(DECODE_FAILED);
  shared = gl;
  return gl;
}

/** Reads a decoded bitmap's texels back exactly as stored, top row first. */
export function readBitmapPixels(bitmap: ImageBitmap): Pixels {
  const gl = context();
  const texture = gl.createTexture();
  const framebuffer = gl.createFramebuffer();
  try {
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, bitmap.width, bitmap.height, 0, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
    gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
    if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) throw new Error(DECODE_FAILED);
    const data = new Uint8Array(bitmap.width * bitmap.height * 4);
    gl.readPixels(0, 0, bitmap.width, bitmap.height, gl.RGBA, gl.UNSIGNED_BYTE, data);
    if (gl.getError() !== gl.NO_ERROR) throw new Error(DECODE_FAILED);
    return { width: bitmap.width, height: bitmap.height, data };
  } finally {
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.deleteFramebuffer(framebuffer);
    gl.deleteTexture(texture);
  }
}

/** Decodes PNG bytes to straight RGBA pixels at their natural size (capped at 8192 px a side). */
export async function decodeStraightPixels(bytes: ArrayBuffer | Uint8Array): Promise<Pixels> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await readLocalPng(bytes, MAX_SIDE, "high");
  } catch {
    throw new Error(DECODE_FAILED);
  }
  try {
    return readBitmapPixels(bitmap);
  } finally {
    bitmap.close();
  }
}
