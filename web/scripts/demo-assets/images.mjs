// Deterministic procedural images for the carried demo finish and the shared wear texture.
import { PNG } from "pngjs";

/** Integer hash of a lattice point and a channel seed, in 0 … 1. */
function hash(x, y, seed) {
  let h = Math.imul(x | 0, 374761393) ^ Math.imul(y | 0, 668265263) ^ Math.imul(seed | 0, 2246822519);
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  h ^= h >>> 16;
  return (h >>> 0) / 4294967295;
}

const smooth = (t) => t * t * (3 - 2 * t);

/** Tileable value noise: the lattice wraps every `period` cells. */
function valueNoise(u, v, period, seed) {
  const x = u * period;
  const y = v * period;
  const x0 = Math.floor(x);
  const y0 = Math.floor(y);
  const fx = smooth(x - x0);
  const fy = smooth(y - y0);
  const wrap = (n) => ((n % period) + period) % period;
  const a = hash(wrap(x0), wrap(y0), seed);
  const b = hash(wrap(x0 + 1), wrap(y0), seed);
  const c = hash(wrap(x0), wrap(y0 + 1), seed);
  const d = hash(wrap(x0 + 1), wrap(y0 + 1), seed);
  return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
}

/** Fractal noise in 0 … 1 with `octaves` doubling frequencies. */
export function fractalNoise(u, v, period, octaves, seed) {
  let sum = 0;
  let weight = 0;
  let amplitude = 1;
  for (let octave = 0; octave < octaves; octave++) {
    sum += valueNoise(u, v, period << octave, seed + octave * 7919) * amplitude;
    weight += amplitude;
    amplitude *= 0.5;
  }
  return sum / weight;
}

const byte = (value) => Math.max(0, Math.min(255, Math.round(value * 255)));

/** Encodes an RGBA image whose texels come from `texel(u, v) → [r, g, b, a]` in 0 … 1. */
export function encodeImage(size, texel) {
  const png = new PNG({ width: size, height: size, colorType: 6 });
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const [r, g, b, a] = texel((x + 0.5) / size, (y + 0.5) / size);
      const at = (y * size + x) * 4;
      png.data[at] = byte(r);
      png.data[at + 1] = byte(g);
      png.data[at + 2] = byte(b);
      png.data[at + 3] = byte(a);
    }
  }
  return new Uint8Array(PNG.sync.write(png, { colorType: 6, deflateLevel: 6 }));
}

// The demo knife's UV layout: the blade fills v below BLADE_END, the handle lies above.
export const BLADE_END = 0.67;

/** The six images of the Black Pearl demo finish, named after their slots. */
export function blackPearlImages(size) {
  return {
    // Three swirling colour weights and an alpha that stays above 0.5 (paint roughness everywhere
    // but a few glossy streaks below it).
    pattern: encodeImage(size, (u, v) => {
      const warp = fractalNoise(u, v, 4, 3, 11) * 1.4;
      const r = fractalNoise(u + warp, v, 3, 4, 21);
      const g = fractalNoise(u, v + warp, 3, 4, 31);
      const b = fractalNoise(u - warp, v - warp, 5, 3, 41);
      const streak = fractalNoise(u, v, 8, 2, 51);
      return [smooth(r), smooth(g) * 0.8, smooth(b), streak > 0.72 ? 0.3 : 0.8];
    }),
    // Red: colour variation; green: wear noise; blue: metalness of exposed metal.
    variation: encodeImage(size, (u, v) => [fractalNoise(u, v, 6, 4, 61), fractalNoise(u, v, 16, 5, 71), 0.85 + 0.15 * fractalNoise(u, v, 32, 2, 81), 1]),
    grunge: encodeImage(size, (u, v) => {
      const n = fractalNoise(u, v, 8, 5, 91);
      return [0.42 + 0.3 * n, 0.36 + 0.25 * n, 0.28 + 0.2 * n, 1];
    }),
    // Brushed steel: fine lines along u.
    stock: encodeImage(size, (u, v) => {
      const line = fractalNoise(u * 0.02, v, 256, 2, 101);
      const g = 0.6 + 0.12 * line;
      return [g, g * 1.01, g * 1.03, 1];
    }),
    // Paint on the blade only; the handle keeps its stock.
    regions: encodeImage(size, (_u, v) => [v < BLADE_END ? 1 : 0, 0, 0, 1]),
    // Red: stock roughness; green: ambient; blue: no-paint (high near the edges of the blade).
    surface: encodeImage(size, (u, v) => {
      const edge = Math.max(0, Math.abs(u - 0.5) * 2 - 0.82) / 0.18;
      const chips = fractalNoise(u, v, 24, 3, 111);
      return [0.35, 0.88 - 0.1 * edge, Math.min(1, edge * 0.45 + chips * 0.05), 1];
    }),
  };
}

/** The shared weapon wear texture (grey noise). */
export function paintWearImage(size) {
  return encodeImage(size, (u, v) => {
    const n = fractalNoise(u, v, 16, 5, 131);
    return [n, n, n, 1];
  });
}

/** A plain colour texture for the models' own materials. */
export function flatImage(size, rgb) {
  return encodeImage(size, () => [...rgb, 1]);
}
