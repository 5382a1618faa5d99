// Reads a drawn canvas back for the page tests: scaled down to a square thumbnail, its RGBA bytes.

/** The canvas drawn into a `side` × `side` thumbnail, as RGBA bytes row by row. */
export function thumbnailPixels(canvas: CanvasImageSource, side: number): Uint8ClampedArray {
  const thumb = document.createElement("canvas");
  thumb.width = thumb.height = side;
  const context = thumb.getContext("2d")!;
  context.drawImage(canvas, 0, 0, side, side);
  return context.getImageData(0, 0, side, side).data;
}
