// The hoarfrost atlas, 1254 × 1254 RGB: red a tiling crystal height field (ridged noise); green a
// periodic 3-D noise volume of 32 slices of 32 × 32 texels, each tile padded by one texel of its
// own periodic continuation (34 × 34 tiles, 8 per row, from the top-left corner).
import { PNG } from "pngjs";
import { fractalNoise } from "./images.mjs";

const SIZE = 1254;
const SLICE = 32;
const TILE = 34;

function hash3(x, y, z) {
  let h = Math.imul(x | 0, 374761393) ^ Math.imul(y | 0, 668265263) ^ Math.imul(z | 0, 2147483647);
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  h ^= h >>> 16;
  return (h >>> 0) / 4294967295;
}

const smooth = (t) => t * t * (3 - 2 * t);

/** Value noise with a lattice of `period` cells that wraps in all three axes. */
function periodicNoise(x, y, z, period) {
  const wrap = (n) => ((n % period) + period) % period;
  const [x0, y0, z0] = [Math.floor(x), Math.floor(y), Math.floor(z)];
  const [fx, fy, fz] = [smooth(x - x0), smooth(y - y0), smooth(z - z0)];
  const corner = (dx, dy, dz) => hash3(wrap(x0 + dx), wrap(y0 + dy), wrap(z0 + dz));
  const lerp = (a, b, t) => a + (b - a) * t;
  const plane = (dz) => lerp(lerp(corner(0, 0, dz), corner(1, 0, dz), fx), lerp(corner(0, 1, dz), corner(1, 1, dz), fx), fy);
  return lerp(plane(0), plane(1), fz);
}

function volume(x, y, z) {
  const cells = 8;
  const scale = cells / SLICE;
  return 0.65 * periodicNoise(x * scale, y * scale, z * scale, cells) + 0.35 * periodicNoise(x * scale * 2, y * scale * 2, z * scale * 2, cells * 2);
}

export function hoarfrostAtlas() {
  const png = new PNG({ width: SIZE, height: SIZE, colorType: 2 });
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      const at = (y * SIZE + x) * 4;
      const n = fractalNoise((x + 0.5) / SIZE, (y + 0.5) / SIZE, 16, 4, 11);
      png.data[at] = Math.round(Math.min(1, Math.max(0, 1 - Math.abs(2 * n - 1) * 1.6)) * 255);
      png.data[at + 3] = 255;
    }
  }
  for (let slice = 0; slice < SLICE; slice++) {
    const left = (slice % 8) * TILE;
    const top = Math.floor(slice / 8) * TILE;
    for (let ty = 0; ty < TILE; ty++) {
      for (let tx = 0; tx < TILE; tx++) {
        const value = volume(tx - 1, ty - 1, slice);
        png.data[((top + ty) * SIZE + left + tx) * 4 + 1] = Math.round(value * 255);
      }
    }
  }
  return new Uint8Array(PNG.sync.write(png, { colorType: 2 }));
}
