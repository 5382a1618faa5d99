import { describe, expect, it } from "vitest";
import { bloomStrength } from "../../../src/viewer/studio/bloom";
import { floorLineColour, floorShadowOpacity } from "../../../src/viewer/studio/floorMesh";
import { Vector3 } from "three";
import { ENVIRONMENT_HEIGHT, ENVIRONMENT_WIDTH, ENVIRONMENT_PANELS, fillStudioEnvironment, studioHarmonics } from "../../../src/viewer/studio/studioLight";

/** Every panel tested at every texel, as the texels are defined. */
function plainTexel(row: number, column: number, width: number, height: number): number[] {
  const theta = (Math.PI * (row + 0.5)) / height;
  const phi = 2 * Math.PI * ((column + 0.5) / width - 0.5);
  const d = new Vector3(Math.sin(theta) * Math.cos(phi), -Math.cos(theta), Math.sin(theta) * Math.sin(phi));
  const base = 0.075 + (0.17 * (d.y + 1)) / 2;
  const horizon = 0.045 * Math.exp(-9 * d.y * d.y);
  const sum = [0.83 * base + 0.7 * horizon, 0.92 * base + 0.85 * horizon, base + horizon];
  const edge = (v: number) => {
    const t = Math.min(1, Math.max(0, (1.06 - v) / 0.16));
    return t * t * (3 - 2 * t);
  };
  for (const panel of ENVIRONMENT_PANELS) {
    const f = new Vector3(...panel.direction).normalize();
    const r = new Vector3().crossVectors(Math.abs(f.y) > 0.97 ? new Vector3(0, 0, 1) : new Vector3(0, 1, 0), f).normalize();
    const u = new Vector3().crossVectors(f, r);
    const s = d.dot(f);
    if (s <= 0) continue;
    const w = edge(Math.abs(d.dot(r)) / (panel.width * s)) * edge(Math.abs(d.dot(u)) / (panel.height * s));
    for (let c = 0; c < 3; c++) sum[c] += panel.colour[c] * panel.power * w;
  }
  return [...sum, 1];
}

describe("studio environment", () => {
  const data = new Float32Array(ENVIRONMENT_WIDTH * ENVIRONMENT_HEIGHT * 4);
  fillStudioEnvironment(data);
  const texel = (row: number, column: number) => Array.from(data.subarray((row * ENVIRONMENT_WIDTH + column) * 4, (row * ENVIRONMENT_WIDTH + column) * 4 + 4));

  it("looks down at row 0 onto the dim floor gradient", () => {
    // d.y ≈ −1: base 0.075, horizon ≈ 0, no panel faces down.
    const [r, g, b, a] = texel(0, 0);
    expect([r, g, b, a].map((v) => Number(v.toFixed(4)))).toEqual([0.0623, 0.069, 0.075, 1]);
  });

  it("looks up at the last row into the overhead panel at full weight", () => {
    // base 0.245 plus the (0, 1, 0) panel: 3 × (0.98, 0.99, 1); the slanted panels miss the zenith.
    const [r, g, b] = texel(ENVIRONMENT_HEIGHT - 1, 0);
    expect(r).toBeCloseTo(0.83 * 0.245 + 2.94, 2);
    expect(g).toBeCloseTo(0.92 * 0.245 + 2.97, 2);
    expect(b).toBeCloseTo(0.245 + 3, 2);
  });

  it.each([
    [ENVIRONMENT_WIDTH, ENVIRONMENT_HEIGHT],
    [96, 48],
    [37, 19],
  ])("every texel of a %s × %s fill holds the light of every panel that reaches it", (width, height) => {
    const filled = width === ENVIRONMENT_WIDTH ? data : new Float32Array(width * height * 4);
    if (filled !== data) fillStudioEnvironment(filled, width, height);
    let worst = 0;
    for (let row = 0; row < height; row++) {
      for (let column = 0; column < width; column++) {
        const plain = plainTexel(row, column, width, height);
        for (let c = 0; c < 4; c++) worst = Math.max(worst, Math.abs(filled[(row * width + column) * 4 + c] - plain[c]));
      }
    }
    expect(worst).toBeLessThan(1e-5);
  });

  it("the probe is brightest towards the key softbox", () => {
    const sh = studioHarmonics();
    // The constant term is positive and the key light sits up and to the front-left (−x, +y, +z).
    expect(sh.coefficients[0].x).toBeGreaterThan(0);
    expect(sh.coefficients[1].x).toBeGreaterThan(0);
  });
});

describe("bloom and floor", () => {
  it.each([
    [0, 0],
    [100, 0.12],
    [50, 0.06],
    [250, 0.12],
    [-3, 0],
  ])("bloom %s → strength %s", (intensity, strength) => {
    expect(bloomStrength(intensity)).toBeCloseTo(strength, 9);
  });

  it("a figure 1.75 above the floor casts no shadow; standing on it casts 0.62", () => {
    expect(floorShadowOpacity(1.75, 1)).toBe(0);
    expect(floorShadowOpacity(0, 1)).toBeCloseTo(0.62);
    expect(floorShadowOpacity(0, 0)).toBe(0);
  });

  it("line colours follow theme and backdrop", () => {
    expect(floorLineColour(undefined, undefined)).toBe("#97a3b8");
    expect(floorLineColour("pink", "neutral")).toBe("#7d3c5d");
    expect(floorLineColour("unknown", "normal")).toBe("#97a3b8");
  });
});
