// The carried sticker images of the reduced-detail sticker preview: a round "blacksite" badge with
// its relief, a "howling dawn" sunrise and a gold autograph (both with wear-mask alpha), and the
// shared scratch image. Procedural and deterministic.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { encodeImage, fractalNoise } from "./images.mjs";

const SIZE = 256;
const clamp01 = (value) => Math.min(1, Math.max(0, value));
const smoothstep = (edge0, edge1, x) => {
  const t = clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
};

/** Normal map texel of a height field h(u, v) by central differences. */
function normalOf(height, u, v, strength) {
  const e = 1 / SIZE;
  const dx = (height(u + e, v) - height(u - e, v)) * strength;
  const dy = (height(u, v + e) - height(u, v - e)) * strength;
  const length = Math.hypot(dx, dy, 1);
  return [(-dx / length + 1) / 2, (dy / length + 1) / 2, (1 / length + 1) / 2, 1];
}

// Blacksite: a badge with a raised rim and a chevron, dark steel with an orange band.
const badgeRadius = (u, v) => Math.hypot(u - 0.5, v - 0.5);
const chevron = (u, v) => {
  const x = Math.abs(u - 0.5);
  const y = v - 0.38 - x * 0.8;
  return y > 0 && y < 0.12 && x < 0.26 ? 1 : 0;
};
function badgeHeight(u, v) {
  const r = badgeRadius(u, v);
  const rim = smoothstep(0.36, 0.38, r) * (1 - smoothstep(0.43, 0.45, r));
  return rim * 0.8 + chevron(u, v) * 0.5 + fractalNoise(u, v, 16, 3, 5) * 0.05;
}
function blacksiteColour(u, v) {
  const r = badgeRadius(u, v);
  const alpha = 1 - smoothstep(0.45, 0.46, r);
  const band = Math.abs(v - 0.66) < 0.05 ? 1 : 0;
  const grain = fractalNoise(u, v, 8, 4, 11);
  const steel = 0.16 + grain * 0.12 + badgeHeight(u, v) * 0.3;
  const [r0, g0, b0] = chevron(u, v) || band ? [0.95, 0.48, 0.1] : [steel, steel * 1.04, steel * 1.1];
  return [r0, g0, b0, alpha];
}

// Howling dawn: a sun over hills with rays; alpha carries the wear resistance (≥ 14/255 opaque).
function howlingDawn(u, v) {
  const r = Math.hypot(u - 0.5, v - 0.55);
  const inside = 1 - smoothstep(0.44, 0.45, Math.hypot(u - 0.5, v - 0.5));
  const sun = 1 - smoothstep(0.15, 0.17, r);
  const rays = Math.cos(Math.atan2(v - 0.55, u - 0.5) * 12) > 0.6 ? 0.35 : 0;
  const hill = v > 0.62 + Math.sin(u * 9) * 0.04 ? 1 : 0;
  const sky = [0.95 - v * 0.4, 0.45 + rays * 0.5, 0.3 + v * 0.5];
  const colour = hill ? [0.12, 0.1, 0.2] : sun ? [1, 0.85, 0.35] : sky;
  // Thin edges and the sun's glare wear first; the hills hold longest.
  const resistance = hill ? 0.9 : sun ? 0.35 : 0.55 + fractalNoise(u, v, 12, 3, 21) * 0.3;
  return [...colour, inside * resistance];
}

// Gold autograph: a looping signature stroke on clear film.
function signatureDistance(u, v) {
  let best = Infinity;
  for (let step = 0; step <= 240; step++) {
    const t = step / 240;
    const x = 0.12 + t * 0.76;
    const y = 0.5 + Math.sin(t * Math.PI * 5) * 0.12 * (1 - t * 0.5) + Math.sin(t * Math.PI * 13) * 0.04;
    best = Math.min(best, Math.hypot(u - x, v - y));
  }
  return best;
}
let signature = null;
/** The distance field sampled once per texel (the stroke search is the slow part). */
function signatureField() {
  if (signature) return signature;
  signature = new Float32Array(SIZE * SIZE);
  for (let y = 0; y < SIZE; y++) for (let x = 0; x < SIZE; x++) signature[y * SIZE + x] = signatureDistance((x + 0.5) / SIZE, (y + 0.5) / SIZE);
  return signature;
}
function fieldAt(u, v) {
  const field = signatureField();
  const x = Math.min(SIZE - 1, Math.max(0, Math.floor(u * SIZE)));
  const y = Math.min(SIZE - 1, Math.max(0, Math.floor(v * SIZE)));
  return field[y * SIZE + x];
}
const strokeHeight = (u, v) => 1 - smoothstep(0.006, 0.018, fieldAt(u, v));
function goldAutograph(u, v) {
  const stroke = strokeHeight(u, v);
  // Ink is dense along the middle of the stroke and thinner at its sides.
  return [0.98, 0.95, 0.88, stroke * (0.25 + 0.75 * (1 - smoothstep(0, 0.014, fieldAt(u, v))))];
}

// Scratches: bright (resistant) film crossed by dark scratch lines of a few directions.
function scratchValue(u, v) {
  let value = 0.78 + fractalNoise(u, v, 8, 4, 31) * 0.22;
  for (let line = 0; line < 24; line++) {
    const angle = fractalNoise(line / 24, 0.5, 4, 1, 41) * Math.PI;
    const offset = fractalNoise(line / 24, 0.25, 4, 1, 43);
    const distance = Math.abs((u - 0.5) * Math.sin(angle) - (v - 0.5) * Math.cos(angle) - (offset - 0.5));
    value = Math.min(value, 0.15 + smoothstep(0, 0.004, distance) * 0.85);
  }
  return [value, value, value, 1];
}

function webpOf(texel) {
  const folder = mkdtempSync(join(tmpdir(), "velmora-stickers-"));
  try {
    const png = join(folder, "image.png");
    const webp = join(folder, "image.webp");
    writeFileSync(png, encodeImage(SIZE, texel));
    execFileSync("cwebp", ["-quiet", "-q", "85", png, "-o", webp]);
    return new Uint8Array(readFileSync(webp));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/** The carried sticker images, keyed by file name inside "assets/stickers/". */
export function stickerImages() {
  return new Map([
    ["blacksite-color.png", encodeImage(SIZE, blacksiteColour)],
    ["blacksite-normal.png", encodeImage(SIZE, (u, v) => normalOf(badgeHeight, u, v, 6))],
    ["blacksite-roughness.png", encodeImage(SIZE, (u, v) => {
      const grey = 0.45 + badgeHeight(u, v) * 0.3;
      return [grey, grey, grey, 1];
    })],
    ["howling-dawn.png", encodeImage(SIZE, howlingDawn)],
    ["gold-autograph.png", encodeImage(SIZE, goldAutograph)],
    ["gold-autograph-normal.png", encodeImage(SIZE, (u, v) => normalOf(strokeHeight, u, v, 4))],
    ["gold-autograph-roughness.png", encodeImage(SIZE, (u, v) => {
      const grey = 0.7 - strokeHeight(u, v) * 0.45;
      return [grey, grey, grey, 1];
    })],
    ["scratches.webp", webpOf(scratchValue)],
  ]);
}
