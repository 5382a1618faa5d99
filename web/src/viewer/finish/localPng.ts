// Checked PNG decoding for finish images.

const MAX_TEXTURE_SIDE = 16384;

/** Decodes PNG bytes off the main thread, downscaled so the larger side is at most `maxSide`. */
export async function readLocalPng(bytes: ArrayBuffer | Uint8Array, maxSide: number, quality: ResizeQuality): Promise<ImageBitmap> {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (view.length < 24 || view[0] !== 0x89 || view[1] !== 0x50 || view[2] !== 0x4e || view[3] !== 0x47) throw new Error("Invalid local PNG");
  const data = new DataView(view.buffer, view.byteOffset, view.byteLength);
  const width = data.getUint32(16);
  const height = data.getUint32(20);
  if (width === 0 || height === 0 || width > MAX_TEXTURE_SIDE || height > MAX_TEXTURE_SIDE) throw new Error("Invalid texture size");
  const scale = Math.min(1, maxSide / Math.max(width, height));
  return createImageBitmap(new Blob([view as Uint8Array<ArrayBuffer>], { type: "image/png" }), {
    resizeWidth: Math.max(1, Math.round(width * scale)),
    resizeHeight: Math.max(1, Math.round(height * scale)),
    colorSpaceConversion: "none",
    premultiplyAlpha: "none",
    resizeQuality: quality,
  });
}
