// The studio environment's texels, filled once per page: every view and scene is lit by the same
// studio, so a view opened again goes straight to uploading them.
import { ENVIRONMENT_HEIGHT, ENVIRONMENT_WIDTH, fillStudioEnvironment } from "./studioLight";

let texels: Float32Array | null = null;

/** The filled texels, shared (read only) by every environment texture of the page. */
export function studioEnvironmentTexels(): Float32Array {
  if (!texels) {
    const data = new Float32Array(ENVIRONMENT_WIDTH * ENVIRONMENT_HEIGHT * 4);
    fillStudioEnvironment(data);
    texels = data;
  }
  return texels;
}
