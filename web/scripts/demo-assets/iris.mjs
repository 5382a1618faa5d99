// The carried default iris: a brown iris with radial fibres and a darker limbal ring on a
// transparent square, drawn procedurally and compressed to WebP with Debian's cwebp.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PNG } from "pngjs";
import { fractalNoise } from "./images.mjs";

const SIZE = 256;
const clamp01 = (value) => Math.max(0, Math.min(1, value));

function texel(u, v) {
  const x = u - 0.5;
  const y = v - 0.5;
  const r = Math.hypot(x, y) * 2;
  if (r > 1) return [0, 0, 0, 0];
  const angle = Math.atan2(y, x);
  const fibres = 0.5 + 0.5 * Math.sin(angle * 48 + fractalNoise(u * 3, v * 3, 16, 3, 11) * 9);
  const grain = fractalNoise(u * 2, v * 2, 32, 4, 5) - 0.5;
  const limbus = r > 0.82 ? (r - 0.82) / 0.18 : 0;
  const collarette = Math.exp(-(((r - 0.42) / 0.08) ** 2));
  const light = (0.72 + 0.22 * fibres + 0.2 * grain + 0.25 * collarette) * (1 - 0.65 * limbus);
  const edge = clamp01((1 - r) / 0.03);
  return [0.42 * light, 0.25 * light, 0.12 * light, edge];
}

function irisPng() {
  const png = new PNG({ width: SIZE, height: SIZE, colorType: 6 });
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      const rgba = texel((x + 0.5) / SIZE, (y + 0.5) / SIZE);
      const at = (y * SIZE + x) * 4;
      for (let c = 0; c < 4; c++) png.data[at + c] = Math.round(clamp01(rgba[c]) * 255);
    }
  }
  return PNG.sync.write(png, { colorType: 6 });
}

/** The iris as WebP bytes (with alpha). */
export function defaultIris() {
  const folder = mkdtempSync(join(tmpdir(), "velmora-iris-"));
  try {
    const png = join(folder, "iris.png");
    const webp = join(folder, "iris.webp");
    writeFileSync(png, irisPng());
    execFileSync("cwebp", ["-quiet", "-q", "85", "-m", "6", "-exact", png, "-o", webp]);
    return new Uint8Array(readFileSync(webp));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
