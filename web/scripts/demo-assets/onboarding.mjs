// The welcome dialog's portrait: a figure in dark gear with green-and-violet gloves, a blade in one
// hand and a small bird on the shoulder, against a lit studio wall; drawn procedurally and
// compressed to WebP with Debian's cwebp.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PNG } from "pngjs";
import { fractalNoise } from "./images.mjs";

const WIDTH = 1400;
const HEIGHT = 1800;

const clamp01 = (value) => Math.max(0, Math.min(1, value));
const ellipse = (u, v, cu, cv, ru, rv) => ((u - cu) / ru) ** 2 + ((v - cv) / rv) ** 2 <= 1;

// Shapes in unit coordinates (u across, v down), the first that holds wins.
function shape(u, v) {
  if (ellipse(u, v, 0.715, 0.29, 0.02, 0.012)) return "beak";
  if (ellipse(u, v, 0.66, 0.3, 0.06, 0.045)) return "bird";
  if (ellipse(u, v, 0.5, 0.2, 0.085, 0.075)) return "head";
  if (Math.abs(u - 0.27 - (v - 0.62) * 0.25) < 0.012 && v > 0.62 && v < 0.8) return "blade";
  if (ellipse(u, v, 0.28, 0.6, 0.055, 0.04) || ellipse(u, v, 0.72, 0.6, 0.055, 0.04)) return "glove";
  if (v > 0.27 && v < 0.95 && Math.abs(u - 0.5) < 0.17 + (v - 0.27) * 0.12) return "body";
  if ((ellipse(u, v, 0.32, 0.45, 0.05, 0.16) || ellipse(u, v, 0.68, 0.45, 0.05, 0.16)) && v > 0.3) return "arm";
  return null;
}

const COLOURS = {
  bird: [0.92, 0.9, 0.82],
  beak: [0.95, 0.6, 0.15],
  head: [0.16, 0.15, 0.17],
  blade: [0.78, 0.82, 0.88],
  glove: [0.36, 0.2, 0.55],
  body: [0.12, 0.13, 0.12],
  arm: [0.14, 0.15, 0.13],
};

function texel(u, v) {
  const grain = fractalNoise(u * 1.2, v * 1.5, 24, 4, 11) - 0.5;
  const part = shape(u, v);
  if (part) {
    const light = 0.75 + 0.35 * (1 - v) + grain * 0.1;
    // The gloves carry a green polygon pattern over the violet.
    const polygon = part === "glove" && (Math.floor(u * 90) + Math.floor(v * 70)) % 3 === 0;
    const base = polygon ? [0.2, 0.62, 0.36] : COLOURS[part];
    return base.map((c) => c * light);
  }
  const glow = Math.exp(-(((u - 0.5) / 0.5) ** 2) - (((v - 0.35) / 0.5) ** 2));
  const base = 0.05 + 0.18 * glow + grain * 0.03;
  return [base * 0.85, base * 0.92, base * 1.15];
}

function portraitPng() {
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

/** The portrait as WebP bytes, 1400 × 1800. */
export function onboardingPortrait() {
  const folder = mkdtempSync(join(tmpdir(), "velmora-onboarding-"));
  try {
    const png = join(folder, "portrait.png");
    const webp = join(folder, "portrait.webp");
    writeFileSync(png, portraitPng());
    execFileSync("cwebp", ["-quiet", "-q", "78", "-m", "6", png, "-o", webp]);
    return new Uint8Array(readFileSync(webp));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
