// The studio's backdrop picture: a dim warehouse wall of vertical panels with a soft light from
// above and a floor, drawn procedurally and compressed to WebP with Debian's cwebp.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PNG } from "pngjs";
import { fractalNoise } from "./images.mjs";

const WIDTH = 1600;
const HEIGHT = 900;
const HORIZON = 0.7; // the wall meets the floor at this height (0 top, 1 bottom)
const PANELS = 14;

const mix = (a, b, t) => a + (b - a) * t;
const clamp01 = (value) => Math.max(0, Math.min(1, value));

function texel(u, v) {
  // Light pool above the stage, centred and falling off towards the corners.
  const light = Math.exp(-(((u - 0.5) / 0.42) ** 2) - (((v - 0.25) / 0.55) ** 2));
  const grain = fractalNoise(u * 1.6, v * 0.9, 32, 4, 7) - 0.5;
  if (v < HORIZON) {
    const panel = (u * PANELS) % 1;
    const seam = panel < 0.015 || panel > 0.985 ? 0.55 : 1;
    const rib = 0.93 + 0.07 * Math.cos(panel * Math.PI * 2);
    const base = (0.07 + 0.2 * light) * seam * rib + grain * 0.025;
    return [base * 0.92, base * 0.98, base * 1.08];
  }
  // Floor: darker concrete with the light's reflection fading towards the viewer.
  const depth = (v - HORIZON) / (1 - HORIZON);
  const base = mix(0.12 + 0.16 * light, 0.04, clamp01(depth * 1.2)) + grain * 0.035;
  return [base * 0.95, base * 0.97, base];
}

function backdropPng() {
  const png = new PNG({ width: WIDTH, height: HEIGHT, colorType: 2 });
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) {
      const rgb = texel((x + 0.5) / WIDTH, (y + 0.5) / HEIGHT);
      const at = (y * WIDTH + x) * 4;
      for (let c = 0; c < 3; c++) png.data[at + c] = Math.round(clamp01(rgb[c]) * 255);
      png.data[at + 3] = 255;
    }
  }
  return PNG.sync.write(png, { colorType: 2 });
}

/** The backdrop as WebP bytes. */
export function warehouseBackdrop() {
  const folder = mkdtempSync(join(tmpdir(), "velmora-backdrop-"));
  try {
    const png = join(folder, "backdrop.png");
    const webp = join(folder, "backdrop.webp");
    writeFileSync(png, backdropPng());
    execFileSync("cwebp", ["-quiet", "-q", "80", "-m", "6", png, "-o", webp]);
    return new Uint8Array(readFileSync(webp));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
