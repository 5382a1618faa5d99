// Stored placements of accessories: a point and normal in the accessory root's frame, and
// optionally the surface triangle they were picked on, so that they follow a moving mesh.
import { isFiniteNumber, isPlainObject } from "../../shared/storage";

export type Vec3 = [number, number, number];

export interface SurfaceAnchor {
  mesh: number[];
  meshKey?: string;
  triangle: Vec3;
  barycentric: Vec3;
  tangent: Vec3;
  origin?: Vec3;
  side?: 1 | -1;
}

export interface Placement {
  point: Vec3;
  normal: Vec3;
  tangent?: Vec3;
  surface?: SurfaceAnchor;
}

const COORDINATE_LIMIT = 1000;

function vector(value: unknown): Vec3 | null {
  if (!Array.isArray(value) || value.length !== 3) return null;
  if (!value.every((entry) => isFiniteNumber(entry) && Math.abs(entry) < COORDINATE_LIMIT)) return null;
  return [value[0], value[1], value[2]];
}

function direction(value: unknown): Vec3 | null {
  const found = vector(value);
  return found && Math.hypot(...found) > 0.5 ? found : null;
}

const integerIn = (value: unknown, max: number): value is number => Number.isInteger(value) && (value as number) >= 0 && (value as number) <= max;

function anchor(value: unknown): SurfaceAnchor | null {
  if (!isPlainObject(value)) return null;
  const { mesh, meshKey, triangle, barycentric, side } = value;
  if (!Array.isArray(mesh) || mesh.length > 64 || !mesh.every((index) => integerIn(index, 99_999))) return null;
  if (!Array.isArray(triangle) || triangle.length !== 3 || !triangle.every((index) => integerIn(index, 9_999_999))) return null;
  const weights = vector(barycentric);
  if (!weights || !weights.every((weight) => weight >= -0.001 && weight <= 1.001)) return null;
  if (Math.abs(weights[0] + weights[1] + weights[2] - 1) > 0.001) return null;
  const tangent = direction(value.tangent);
  if (!tangent) return null;
  const found: SurfaceAnchor = { mesh: [...mesh], triangle: [triangle[0], triangle[1], triangle[2]], barycentric: weights, tangent };
  if (meshKey !== undefined) {
    if (typeof meshKey !== "string" || meshKey.length > 256 || !/^[0-9:.-]*$/.test(meshKey)) return null;
    found.meshKey = meshKey;
  }
  if (value.origin !== undefined) {
    const origin = vector(value.origin);
    if (!origin) return null;
    found.origin = origin;
  }
  if (side !== undefined) {
    if (side !== 1 && side !== -1) return null;
    found.side = side;
  }
  return found;
}

/** A placement from any stored value, or null without a valid point and normal. */
export function normalizePlacement(value: unknown): Placement | null {
  if (!isPlainObject(value)) return null;
  const point = vector(value.point);
  const normal = direction(value.normal);
  if (!point || !normal) return null;
  const placement: Placement = { point, normal };
  const tangent = direction(value.tangent);
  if (tangent) placement.tangent = tangent;
  const surface = anchor(value.surface);
  if (surface) placement.surface = surface;
  return placement;
}
