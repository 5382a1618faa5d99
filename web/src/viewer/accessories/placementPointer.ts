// Pointer rules of accessory placement: turning a sticker by dragging or scrolling, and the cursor.

/** Wraps degrees into −180 … 180. */
export function wrapDegrees(degrees: number): number {
  const wrapped = ((((degrees + 180) % 360) + 360) % 360) - 180;
  return wrapped === -180 && degrees > 0 ? 180 : wrapped;
}

/** The rotation after dragging `dx` pixels from `start`: 0.6° a pixel, 15° steps with Shift. */
export function dragRotation(start: number, dx: number, shift: boolean): number {
  const turned = start + dx * 0.6;
  return wrapDegrees(shift ? Math.round(turned / 15) * 15 : turned);
}

/** The rotation after one wheel event: 5° a notch, 1° with Shift. */
export function wheelRotation(current: number, deltaY: number, shift: boolean): number {
  if (deltaY === 0 || !Number.isFinite(deltaY)) return current;
  return wrapDegrees(current + Math.sign(deltaY) * (shift ? 1 : 5));
}

export type PlacementCursor = "grabbing" | "ew-resize" | "crosshair" | "not-allowed";

export function placementCursor(state: { dragging: boolean; sticker: boolean; rotate: boolean; overSurface: boolean }): PlacementCursor {
  if (state.dragging) return "grabbing";
  if (state.sticker && state.rotate) return "ew-resize";
  return state.overSurface ? "crosshair" : "not-allowed";
}

/** A random-point request mounts the charm at a fraction between 0.25 and 0.75. */
export const randomFraction = (random: () => number = Math.random) => 0.25 + random() * 0.5;
