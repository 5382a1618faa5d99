// Where the floating panel may sit on the stage, and how far it pushes the picture aside.

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

const EDGE = 8;
// Room kept free under the panel for the dock.
const DOCK_ROOM = 86;
const MAX_OFFSET = 0.28;

/** Keeps the panel 8 px from the left, top and right edges and clear of the dock. */
export function clampPanelPosition(position: Point, stage: Size, panel: Size): Point {
  const right = Math.max(EDGE, stage.width - panel.width - EDGE);
  const bottom = Math.max(EDGE, stage.height - panel.height - DOCK_ROOM);
  return { x: Math.min(right, Math.max(EDGE, position.x)), y: Math.min(bottom, Math.max(EDGE, position.y)) };
}

/** A panel never moved sits at the top right. */
export function defaultPanelPosition(stage: Size, panel: Size): Point {
  return clampPanelPosition({ x: stage.width - panel.width - 16, y: 16 }, stage, panel);
}

/**
 * The views shift their picture by this fraction of the stage width so that the model stays in
 * the larger free part: positive when that part lies left of the panel.
 */
export function panelOffset(position: Point, stage: Size, panel: Size, active: boolean): number {
  if (!active || stage.width <= 0) return 0;
  const left = position.x;
  const right = stage.width - position.x - panel.width;
  const larger = Math.max(left, right);
  const size = Math.min(MAX_OFFSET, (stage.width - larger) / (2 * stage.width));
  return left > right ? size : -size;
}
