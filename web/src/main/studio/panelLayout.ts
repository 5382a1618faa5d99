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
// Where a panel never moved sits from the top and right edges.
const INSET = 16;
// Room kept free under the panel for the dock.
export const DOCK_ROOM = 86;
const MAX_OFFSET = 0.28;

/**
 * The room kept free at the stage's bottom: the dock's, or all of it from the top of a bar laid
 * over the stage (the clip's timeline) when that reaches higher, so that the panel ends above it.
 */
export function bottomRoom(stageHeight: number, barTop: number | null): number {
  return barTop === null ? DOCK_ROOM : Math.max(DOCK_ROOM, stageHeight - barTop + EDGE);
}

/**
 * The tallest the panel may be: it scrolls its content beyond this. A panel that grows to it still
 * fits where a new one opens, so it is not pushed up while its content grows.
 */
export function panelMaxHeight(stage: Size, room: number): number {
  return Math.max(0, stage.height - room - INSET);
}

/** Keeps the panel 8 px from the left, top and right edges and out of the room kept at the bottom. */
export function clampPanelPosition(position: Point, stage: Size, panel: Size, room = DOCK_ROOM): Point {
  const right = Math.max(EDGE, stage.width - panel.width - EDGE);
  const bottom = Math.max(EDGE, stage.height - panel.height - room);
  return { x: Math.min(right, Math.max(EDGE, position.x)), y: Math.min(bottom, Math.max(EDGE, position.y)) };
}

/** A panel never moved sits at the top right. */
export function defaultPanelPosition(stage: Size, panel: Size, room = DOCK_ROOM): Point {
  return clampPanelPosition({ x: stage.width - panel.width - INSET, y: INSET }, stage, panel, room);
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

/** Insets of the stage's part beside the panel that messages keep to: its larger free side. */
export interface StageClear {
  left: number;
  right: number;
}

/** Narrower than this, a free side holds no message: the message keeps the whole stage. */
const MIN_CLEAR_WIDTH = 220;

export function stageClear(position: Point, stage: Size, panel: Size): StageClear {
  const left = position.x;
  const right = stage.width - position.x - panel.width;
  if (Math.max(left, right) < MIN_CLEAR_WIDTH) return { left: 0, right: 0 };
  return left >= right ? { left: 0, right: stage.width - left } : { left: stage.width - right, right: 0 };
}
