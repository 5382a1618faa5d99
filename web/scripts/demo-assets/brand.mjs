// The application icon and mark as PNG pictures, drawn from the same shapes as the carried SVGs
// (public/brand/): a rounded dark tile and the "V" with its violet-to-blue gradient.
import { PNG } from "pngjs";

const TILE = "#1c1726";
const FROM = [0xc3, 0xa4, 0xff];
const TO = [0x8d, 0xbb, 0xff];
// The "V" of the 64-unit drawing: M17 19h8l7 20 7-20h8L36 47h-8z.
const MARK = [[17, 19], [25, 19], [32, 39], [39, 19], [47, 19], [36, 47], [28, 47]];
const SAMPLES = 4;

function insidePolygon(x, y, points) {
  let inside = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    const [xi, yi] = points[i];
    const [xj, yj] = points[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

function insideRoundedTile(x, y) {
  const [min, max, radius] = [4, 60, 15];
  const cx = Math.min(Math.max(x, min + radius), max - radius);
  const cy = Math.min(Math.max(y, min + radius), max - radius);
  return x >= min && x <= max && y >= min && y <= max && (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2;
}

const hex = (text) => [1, 3, 5].map((at) => parseInt(text.slice(at, at + 2), 16));

/** A square PNG of `size` pixels; `tile` adds the dark rounded background of the application icon. */
function brandPng(size, tile) {
  const png = new PNG({ width: size, height: size, colorType: 6 });
  const scale = 64 / size;
  const background = hex(TILE);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      // Supersampled coverage of the tile and the mark, for smooth edges.
      let tileCover = 0;
      let markCover = 0;
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const x = (px + (sx + 0.5) / SAMPLES) * scale;
          const y = (py + (sy + 0.5) / SAMPLES) * scale;
          if (tile && insideRoundedTile(x, y)) tileCover++;
          if (insidePolygon(x, y, MARK)) markCover++;
        }
      }
      const total = SAMPLES * SAMPLES;
      const t = ((px + py) / 2) / size;
      const markColour = FROM.map((from, c) => from + (TO[c] - from) * t);
      const markAlpha = markCover / total;
      const tileAlpha = tileCover / total;
      const alpha = markAlpha + tileAlpha * (1 - markAlpha);
      const at = (py * size + px) * 4;
      for (let c = 0; c < 3; c++) {
        const colour = alpha === 0 ? 0 : (markColour[c] * markAlpha + background[c] * tileAlpha * (1 - markAlpha)) / alpha;
        png.data[at + c] = Math.round(colour);
      }
      png.data[at + 3] = Math.round(alpha * 255);
    }
  }
  return new Uint8Array(PNG.sync.write(png, { colorType: 6 }));
}

/** The application icon (256 px) and the bare mark (128 px) as PNG bytes. */
export function brandImages() {
  return new Map([
    ["velmora-app-icon.png", brandPng(256, true)],
    ["velmora-mark.png", brandPng(128, false)],
  ]);
}
