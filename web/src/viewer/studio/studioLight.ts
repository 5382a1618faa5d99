// The fixed "warehouse" studio every 3D view is lit by: softboxes as a light probe, a hemisphere
// light and a generated environment map of the same softboxes on a dim gradient.
import {
  Color,
  DataTexture,
  EquirectangularReflectionMapping,
  FloatType,
  Group,
  HemisphereLight,
  LightProbe,
  LinearFilter,
  LinearSRGBColorSpace,
  RGBAFormat,
  SphericalHarmonics3,
  Vector3,
} from "three";

export const studioLight = {
  environmentIntensity: 0.88,
  exposure: 0.96,
  hemisphere: { sky: "#d6e2ef", ground: "#242b34", intensity: 0.08 },
  bloom: { strength: 0.12, radius: 0.26, threshold: 1.8 },
} as const;

export const studioLookPreset = { lighting: "cool", brightness: 0, lightRotation: 0, bloom: 35 } as const;

export const STUDIO_LIGHTS_NAME = "Velmora warehouse softboxes";
export const STUDIO_PROBE_NAME = "Warehouse key, wall fill and overhead bounce";
export const STUDIO_ENVIRONMENT_NAME = "Velmora fixed warehouse studio";

const SOFTBOXES = [
  { colour: "#f1f6ff", power: 5.4, spread: 0.29, position: [-3.8, 4.5, 5] },
  { colour: "#c7ddf7", power: 1.8, spread: 0.33, position: [4.5, 1.8, 2.8] },
  { colour: "#e2edff", power: 5, spread: 0.27, position: [2.5, 4, -4.5] },
] as const;

export const ENVIRONMENT_PANELS = [
  { direction: [-3.8, 4.5, 5], width: 0.72, height: 0.28, power: 4.6, colour: [0.95, 0.98, 1] },
  { direction: [4.5, 1.8, 2.8], width: 0.23, height: 0.7, power: 2.6, colour: [0.81, 0.9, 1] },
  { direction: [2.5, 4, -4.5], width: 0.66, height: 0.23, power: 4.2, colour: [0.9, 0.96, 1] },
  { direction: [0, 1, 0], width: 0.78, height: 0.18, power: 3, colour: [0.98, 0.99, 1] },
  { direction: [-4, 0.7, -2.4], width: 0.13, height: 0.58, power: 3.4, colour: [0.88, 0.94, 1] },
  { direction: [0.3, 1.3, 5], width: 0.94, height: 0.7, power: 1.7, colour: [0.95, 0.98, 1] },
  { direction: [-0.5, 1.2, -5], width: 0.9, height: 0.64, power: 1.5, colour: [0.93, 0.97, 1] },
] as const;

const PROBE_SAMPLES = 1024;

/** Order-2 spherical harmonics of the softboxes, projected over a Fibonacci sphere. */
export function studioHarmonics(): SphericalHarmonics3 {
  const sh = new SphericalHarmonics3();
  const basis = new Array<number>(9).fill(0);
  const direction = new Vector3();
  const boxes = SOFTBOXES.map((box) => ({
    colour: new Color(box.colour),
    power: box.power,
    spread: box.spread,
    direction: new Vector3(...box.position).normalize(),
  }));
  const weight = (4 * Math.PI) / PROBE_SAMPLES;
  const golden = Math.PI * (3 - Math.sqrt(5));
  for (let i = 0; i < PROBE_SAMPLES; i++) {
    const y = 1 - (2 * (i + 0.5)) / PROBE_SAMPLES;
    const r = Math.sqrt(1 - y * y);
    const phi = i * golden;
    direction.set(r * Math.cos(phi), y, r * Math.sin(phi));
    SphericalHarmonics3.getBasisAt(direction, basis);
    for (const box of boxes) {
      const g = Math.max(0, direction.dot(box.direction));
      const radiance = box.power * Math.exp((g - 1) / box.spread) * g;
      if (radiance === 0) continue;
      for (let k = 0; k < 9; k++) {
        const amount = radiance * basis[k] * weight;
        sh.coefficients[k].x += box.colour.r * amount;
        sh.coefficients[k].y += box.colour.g * amount;
        sh.coefficients[k].z += box.colour.b * amount;
      }
    }
  }
  return sh;
}

// Projected once per page: every light probe of the studio gets a copy.
let softboxHarmonics: SphericalHarmonics3 | null = null;

/** The hemisphere light and the softbox light probe. */
export function buildStudioLights(): Group {
  const group = new Group();
  group.name = STUDIO_LIGHTS_NAME;
  const { sky, ground, intensity } = studioLight.hemisphere;
  group.add(new HemisphereLight(sky, ground, intensity));
  softboxHarmonics ??= studioHarmonics();
  const probe = new LightProbe(softboxHarmonics.clone(), 0.16);
  probe.name = STUDIO_PROBE_NAME;
  group.add(probe);
  return group;
}

export const ENVIRONMENT_WIDTH = 1024;
export const ENVIRONMENT_HEIGHT = 512;

/** Fills the equirectangular studio texels (RGBA, 32-bit float, row 0 looking straight down). */
export function fillStudioEnvironment(data: Float32Array, width = ENVIRONMENT_WIDTH, height = ENVIRONMENT_HEIGHT): void {
  const panels = ENVIRONMENT_PANELS.map((panel) => {
    const forward = new Vector3(...panel.direction).normalize();
    const reference = Math.abs(forward.y) > 0.97 ? new Vector3(0, 0, 1) : new Vector3(0, 1, 0);
    const right = new Vector3().crossVectors(reference, forward).normalize();
    const up = new Vector3().crossVectors(forward, right);
    // A texel the panel lights has |r·d| < 1.06·width·s and |u·d| < 1.06·height·s with s = f·d, so
    // 1 − s² < 1.06²·(width² + height²)·s²: it lies in a cone around the panel's direction.
    const reach = 1.06 * Math.hypot(panel.width, panel.height);
    return {
      f: [forward.x, forward.y, forward.z],
      r: [right.x, right.y, right.z],
      u: [up.x, up.y, up.z],
      width: panel.width,
      height: panel.height,
      colour: panel.colour.map((c) => c * panel.power),
      // Slightly wide, so that rounding never drops a lit texel; the exact test follows per texel.
      cone: (1 / Math.sqrt(1 + reach * reach)) * 0.999,
      flat: Math.hypot(forward.x, forward.z),
      heading: Math.atan2(forward.z, forward.x),
    };
  });
  const edge = (v: number) => {
    const t = Math.min(1, Math.max(0, (1.06 - v) / 0.16));
    return t * t * (3 - 2 * t);
  };
  const sinPhi = new Float64Array(width);
  const cosPhi = new Float64Array(width);
  for (let i = 0; i < width; i++) {
    const phi = 2 * Math.PI * ((i + 0.5) / width - 0.5);
    sinPhi[i] = Math.sin(phi);
    cosPhi[i] = Math.cos(phi);
  }
  // One row at a time in double precision, panels added in order: the same sums as testing every
  // panel at every texel, but each panel visits only the columns of its cone (a few of the row).
  const row = new Float64Array(width * 3);
  const addPanel = (panel: (typeof panels)[number], dy: number, sinTheta: number, from: number, to: number) => {
    const [fx, fy, fz] = panel.f;
    const [rx, ry, rz] = panel.r;
    const [ux, uy, uz] = panel.u;
    const [cr, cg, cb] = panel.colour;
    for (let i = from; i < to; i++) {
      const dx = sinTheta * cosPhi[i];
      const dz = sinTheta * sinPhi[i];
      const s = dx * fx + dy * fy + dz * fz;
      if (s <= 0) continue;
      const x = Math.abs(dx * rx + dy * ry + dz * rz) / (panel.width * s);
      if (x >= 1.06) continue;
      const y = Math.abs(dx * ux + dy * uy + dz * uz) / (panel.height * s);
      if (y >= 1.06) continue;
      const w = edge(x) * edge(y);
      row[i * 3] += cr * w;
      row[i * 3 + 1] += cg * w;
      row[i * 3 + 2] += cb * w;
    }
  };
  let at = 0;
  for (let j = 0; j < height; j++) {
    const theta = (Math.PI * (j + 0.5)) / height;
    const sinTheta = Math.sin(theta);
    const dy = -Math.cos(theta);
    const base = 0.075 + (0.17 * (dy + 1)) / 2;
    const horizon = 0.045 * Math.exp(-9 * dy * dy);
    const rowR = 0.83 * base + 0.7 * horizon;
    const rowG = 0.92 * base + 0.85 * horizon;
    const rowB = base + horizon;
    for (let i = 0; i < width; i++) {
      row[i * 3] = rowR;
      row[i * 3 + 1] = rowG;
      row[i * 3 + 2] = rowB;
    }
    for (const panel of panels) {
      // Along the row s = sinθ·flat·cos(φ − heading) + dy·f.y; the cone needs s > cone.
      const reachAlong = sinTheta * panel.flat;
      const needed = panel.cone - dy * panel.f[1];
      if (needed >= reachAlong) continue;
      if (needed <= -reachAlong) {
        addPanel(panel, dy, sinTheta, 0, width);
        continue;
      }
      // φ of column i is 2π((i + 0.5)/width − 0.5): the columns within ±half of the heading.
      const half = Math.acos(needed / reachAlong);
      const first = Math.floor(((panel.heading - half) / (2 * Math.PI) + 0.5) * width - 0.5);
      const last = Math.ceil(((panel.heading + half) / (2 * Math.PI) + 0.5) * width - 0.5);
      if (last - first + 1 >= width) {
        addPanel(panel, dy, sinTheta, 0, width);
        continue;
      }
      // The range may wrap past either end of the row.
      const start = ((first % width) + width) % width;
      const end = start + (last - first) + 1;
      addPanel(panel, dy, sinTheta, start, Math.min(end, width));
      if (end > width) addPanel(panel, dy, sinTheta, 0, end - width);
    }
    for (let i = 0; i < width; i++) {
      data[at++] = row[i * 3];
      data[at++] = row[i * 3 + 1];
      data[at++] = row[i * 3 + 2];
      data[at++] = 1;
    }
  }
}

/** The generated equirectangular environment texture, around `texels` when already filled. */
export function buildStudioEnvironment(texels?: Float32Array): DataTexture {
  let data = texels;
  if (!data) {
    data = new Float32Array(ENVIRONMENT_WIDTH * ENVIRONMENT_HEIGHT * 4);
    fillStudioEnvironment(data);
  }
  const texture = new DataTexture(data, ENVIRONMENT_WIDTH, ENVIRONMENT_HEIGHT, RGBAFormat, FloatType);
  texture.name = STUDIO_ENVIRONMENT_NAME;
  texture.mapping = EquirectangularReflectionMapping;
  texture.colorSpace = LinearSRGBColorSpace;
  texture.magFilter = LinearFilter;
  texture.minFilter = LinearFilter;
  texture.needsUpdate = true;
  return texture;
}
