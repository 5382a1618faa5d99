// A mesh's identity that survives a reload of the same model: counts and a few UV samples.
import type { BufferGeometry } from "three";

const SAMPLES = [0, 0.19, 0.41, 0.73, 0.97];

export function meshKey(geometry: BufferGeometry): string {
  const position = geometry.getAttribute("position");
  const vertices = position ? position.count : 0;
  const indices = geometry.index ? geometry.index.count : 0;
  const parts = [String(vertices), String(indices)];
  const uv = geometry.getAttribute("uv");
  // A mesh without UVs is told apart by its counts alone.
  if (uv && uv.count > 0) {
    for (const fraction of SAMPLES) {
      const at = Math.min(uv.count - 1, Math.floor(fraction * uv.count));
      parts.push(`${uv.getX(at).toFixed(5)}:${uv.getY(at).toFixed(5)}`);
    }
  }
  return parts.join(":");
}
