// Carried pet colourings: the manifest from pet id to the chicken material it recolours, and one
// procedural feather image per colouring (WebP through Debian's cwebp).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PNG } from "pngjs";
import { fractalNoise } from "./images.mjs";

const OWN_COLOURS = new Set(["pet-1", "pet-2", "pet-3_1", "pet-4_1", "pet-5_1"]);
const FAMILIES = [["pet-3", 13], ["pet-4", 8], ["pet-5", 13]];
const SIZE = 128;

export const PET_IDS = ["pet-1", "pet-2", ...FAMILIES.flatMap(([family, count]) => Array.from({ length: count }, (_, k) => `${family}_${k + 1}`))];

/** The chicken material a colouring replaces: variant k of its family, 13 wrapping to 1, 10 the Catalan tan. */
function materialOf(id) {
  const k = Number(id.split("_")[1]);
  const n = k === 13 ? 1 : k;
  return n === 10 ? "chicken_catalan_tan" : `chicken_variant_${n}`;
}

export function petManifest() {
  return Object.fromEntries(PET_IDS.map((id) => [id, OWN_COLOURS.has(id) ? null : { material: materialOf(id), texture: `${id}.webp` }]));
}

/** Soft feather bands in a hue of the id. */
function featherPng(seed) {
  const hue = (seed * 0.137) % 1;
  const base = [0.5 + 0.4 * Math.cos(2 * Math.PI * hue), 0.5 + 0.4 * Math.cos(2 * Math.PI * (hue - 1 / 3)), 0.5 + 0.4 * Math.cos(2 * Math.PI * (hue + 1 / 3))];
  const png = new PNG({ width: SIZE, height: SIZE, colorType: 2 });
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      const u = (x + 0.5) / SIZE;
      const v = (y + 0.5) / SIZE;
      const band = 0.75 + 0.25 * Math.sin((v * 24 + fractalNoise(u, v, 8, 3, seed) * 6) * Math.PI);
      const at = (y * SIZE + x) * 4;
      for (let c = 0; c < 3; c++) png.data[at + c] = Math.round(Math.min(1, base[c] * band) * 255);
      png.data[at + 3] = 255;
    }
  }
  return PNG.sync.write(png, { colorType: 2 });
}

/** Every colouring image as WebP, keyed by file name. */
export function petImages() {
  const folder = mkdtempSync(join(tmpdir(), "velmora-pets-"));
  try {
    const images = new Map();
    for (const [seed, [id, entry]] of Object.entries(petManifest()).entries()) {
      if (!entry) continue;
      const png = join(folder, `${id}.png`);
      const webp = join(folder, entry.texture);
      writeFileSync(png, featherPng(seed + 1));
      execFileSync("cwebp", ["-quiet", "-q", "80", png, "-o", webp]);
      images.set(entry.texture, new Uint8Array(readFileSync(webp)));
    }
    return images;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
