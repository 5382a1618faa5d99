// Camera numbers of the inspect views: the direction each angle looks from, the distance that
// frames a model by its bounds, the field of view, and the damped zoom and picture offset that make
// room for the floating studio panel.
import type { CameraAngle } from "./viewProps";

export type Triple = [number, number, number];

export interface PlacementSubject {
  kind: "agent" | "pet" | "egg" | "other";
  verticalAxis: boolean;
}

/** The direction from the target that an angle of the third-person view looks from; its length is not the distance. */
export function cameraDirection(angle: CameraAngle, subject: PlacementSubject): Triple {
  if (angle === "top") return [0.04, 6.2, 0.05];
  if (angle === "initial") {
    if (subject.kind === "pet") return [4.25, 1.26, 4.45];
    if (subject.kind === "agent") return [3.2, 0.95, 5.25];
    return subject.verticalAxis ? [6.1, 1.26, 0.62] : [0.62, 1.26, 6.1];
  }
  const f = angle === "right" ? -1 : 1;
  return subject.verticalAxis ? [6.1 * f, 0.7, 0.62 * f] : [0.62 * f, 0.7, 6.1 * f];
}

/** The fixed direction a turntable camera looks from. */
export const turntableReference = (verticalAxis: boolean): Triple => (verticalAxis ? [6.1, 1.26, 0.62] : [0.62, 1.26, 6.1]);

export const studioFov = (width: number, height: number) => Math.min(68, 39 * Math.max(1, height / Math.max(width, 1)));
export const demoFov = (width: number, height: number) => Math.min(63, 39 * Math.max(1, 1.12 / (width / Math.max(height, 1))));

/** The directions the demo camera looks from. */
const DEMO_DIRECTION: Record<CameraAngle, Triple> = {
  initial: [0.45, 0.32, 6.65],
  left: [0.45, 0.32, 6.65],
  right: [-0.45, 0.32, -6.65],
  top: [0.04, 6.2, 0.05],
};
export const DEMO_REFERENCE: Triple = DEMO_DIRECTION.initial;

/**
 * The distance from which a sphere of `radius` fills at most 1 / `margin` of a view with the
 * vertical field of view `fov` (degrees) and the aspect `aspect` (width over height).
 */
function framingDistance(radius: number, fov: number, aspect: number, margin = 1.1): number {
  const halfHeight = Math.tan((fov * Math.PI) / 360);
  const halfAngle = Math.atan(Math.min(halfHeight, halfHeight * aspect));
  return (radius * margin) / Math.sin(halfAngle);
}

/**
 * The camera's offset from the model along `direction`, at the distance that frames a model of
 * bounding `radius` in a view of this size and vertical field of view. Every inspect view frames
 * its model this way: models come in any units and proportions.
 */
export function framedOffset(direction: Triple, radius: number, fov: number, width: number, height: number): Triple {
  const distance = framingDistance(radius, fov, width / Math.max(height, 1));
  const scale = distance / Math.hypot(...direction);
  return [direction[0] * scale, direction[1] * scale, direction[2] * scale];
}

/** The demo camera's offset from the model for an angle, framing a model of bounding `radius` in a view of this size. */
export const demoCameraOffset = (angle: CameraAngle, radius: number, width: number, height: number): Triple =>
  framedOffset(DEMO_DIRECTION[angle], radius, demoFov(width, height), width, height);

/** Zoom that keeps the model clear of the panel; figures keep their size. */
export function zoomTarget(aspect: number, panelOffset: number, keepsSize: boolean): number {
  if (keepsSize) return 1;
  const zoom = (aspect * Math.max(0.44, 1 - 2 * Math.abs(panelOffset))) / Math.min(aspect, 1.05);
  return Math.min(1, Math.max(0.55, zoom));
}

/** One damped step towards `target` (rate 16 per second, frame time capped at 0.05 s). */
export function dampTowards(current: number, target: number, delta: number, immediate: boolean): number {
  if (immediate || Math.abs(target - current) <= 0.001) return target;
  const step = 1 - Math.exp(-16 * Math.min(delta, 0.05));
  return current + (target - current) * step;
}

export interface OrbitKeys {
  azimuth: number;
  polar: number;
  /** Factor applied to the distance. */
  distance: number;
}

/** Camera keys on the viewport; null for keys that are not camera keys. */
export function orbitKey(event: Pick<KeyboardEvent, "key" | "altKey" | "ctrlKey" | "metaKey">, step: number, factor: number): OrbitKeys | null {
  if (event.altKey || event.ctrlKey || event.metaKey) return null;
  switch (event.key) {
    case "ArrowLeft":
      return { azimuth: step, polar: 0, distance: 1 };
    case "ArrowRight":
      return { azimuth: -step, polar: 0, distance: 1 };
    case "ArrowUp":
      return { azimuth: 0, polar: -step, distance: 1 };
    case "ArrowDown":
      return { azimuth: 0, polar: step, distance: 1 };
    case "+":
    case "=":
      return { azimuth: 0, polar: 0, distance: 1 / factor };
    case "-":
    case "_":
      return { azimuth: 0, polar: 0, distance: factor };
    default:
      return null;
  }
}
