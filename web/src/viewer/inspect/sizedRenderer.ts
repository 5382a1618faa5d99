// A view's renderer created on a canvas that already has the pixel size of its box. The canvas
// starts at 300 × 150, and giving a WebGL canvas a new size reallocates its drawing buffers (with
// antialiasing, several), which a new view would otherwise do once more right after creating them.
import { WebGLRenderer, type WebGLRendererParameters } from "three";

/** The pixel ratio range the views' canvases use (`dpr={[1, 2]}`). */
export const VIEW_DPR: [number, number] = [1, 2];

/** Renderer factory for a view canvas (its `gl` prop): the parameters and canvas come from the view. */
export function sizedRenderer({ canvas, ...parameters }: Omit<WebGLRendererParameters, "canvas"> & { canvas: EventTarget }): WebGLRenderer {
  // A view's canvas is always an element in the page.
  const element = canvas as HTMLCanvasElement;
  const box = element.parentElement?.getBoundingClientRect();
  const sized = !!box && box.width > 0 && box.height > 0;
  const ratio = Math.min(Math.max(VIEW_DPR[0], window.devicePixelRatio), VIEW_DPR[1]);
  if (sized) {
    element.width = Math.floor(box.width * ratio);
    element.height = Math.floor(box.height * ratio);
  }
  const renderer = new WebGLRenderer({ ...parameters, canvas: element, antialias: true, alpha: true });
  // The renderer's own size and ratio, so that the view's first resize finds nothing to change.
  if (sized) renderer.setDrawingBufferSize(box.width, box.height, ratio);
  return renderer;
}
