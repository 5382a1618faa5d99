// The floating settings panel: dragged by its header or moved with the arrow keys, kept on the
// stage across resizes and above a bar laid over the stage's bottom, and remembered per storage key.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { readPanelPosition, readStored, writeStored } from "../../shared";
import { bottomRoom, clampPanelPosition, defaultPanelPosition, panelMaxHeight, panelOffset, stageClear, type Point, type Size, type StageClear } from "./panelLayout";

export const STUDIO_POSITION_KEY = "velmora.studio-position.v1";
export const WEAPON_EDITOR_POSITION_KEY = "velmora.weapon-editor-position.v1";
const KEY_STEP = 16;
const NO_CLEAR: StageClear = { left: 0, right: 0 };
const ARROWS: Record<string, Point> = { ArrowLeft: { x: -1, y: 0 }, ArrowRight: { x: 1, y: 0 }, ArrowUp: { x: 0, y: -1 }, ArrowDown: { x: 0, y: 1 } };

function sizeOf(element: HTMLElement | null): Size {
  return element ? { width: element.clientWidth, height: element.offsetHeight } : { width: 0, height: 0 };
}

// The bar sits on the stage (its offset parent), so its top is measured from the stage's.
function roomOf(stage: HTMLElement | null, bar: HTMLElement | null): number {
  return bottomRoom(sizeOf(stage).height, bar ? bar.offsetTop : null);
}

export interface FloatingPanel {
  /** Horizontal picture shift handed to the views. */
  offset: number;
  /** Translation of the panel on the stage. */
  transform: string | undefined;
  /** The panel's height limit in pixels, once the stage is measured. */
  maxHeight: number | undefined;
  /** The stage's part beside the shown panel, where messages over the views go. */
  clear: StageClear;
  onHeaderPointerDown: (event: ReactPointerEvent<HTMLElement>) => void;
  onHeaderKeyDown: (event: KeyboardEvent<HTMLElement>) => void;
}

export function useFloatingPanel(options: {
  storageKey: string;
  /** The panel is on the stage: it is measured and placed. */
  shown: boolean;
  /** It moves the picture aside (third person and glove placement). */
  active: boolean;
  stage: RefObject<HTMLElement | null>;
  panel: RefObject<HTMLElement | null>;
  /** A bar over the stage's bottom that the panel ends above; null when none shows. */
  keepClear?: HTMLElement | null;
}): FloatingPanel {
  const { storageKey, shown, active, stage, panel } = options;
  const keepClear = options.keepClear ?? null;
  const [stored, setStored] = useState<Point | null>(() => readPanelPosition(readStored(storageKey)));
  const [sizes, setSizes] = useState<{ stage: Size; panel: Size; room: number }>({ stage: { width: 0, height: 0 }, panel: { width: 0, height: 0 }, room: 0 });
  const drag = useRef<{ grab: Point; pointer: number } | null>(null);
  const bar = useRef(keepClear);
  bar.current = keepClear;

  const measure = useCallback(() => {
    const next = { stage: sizeOf(stage.current), panel: sizeOf(panel.current), room: roomOf(stage.current, bar.current) };
    setSizes((current) =>
      current.stage.width === next.stage.width && current.stage.height === next.stage.height &&
      current.panel.width === next.panel.width && current.panel.height === next.panel.height && current.room === next.room ? current : next,
    );
  }, [stage, panel]);

  useLayoutEffect(() => {
    if (!shown) return;
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    for (const element of [stage.current, panel.current, keepClear]) if (element) observer?.observe(element);
    window.addEventListener("resize", measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [shown, measure, stage, panel, keepClear]);

  const measured = sizes.stage.width > 0 && sizes.panel.width > 0;
  const position = measured
    ? stored ? clampPanelPosition(stored, sizes.stage, sizes.panel, sizes.room) : defaultPanelPosition(sizes.stage, sizes.panel, sizes.room)
    : null;
  const positionRef = useRef(position);
  positionRef.current = position;

  const keep = useCallback((point: Point) => {
    setStored(point);
    writeStored(storageKey, JSON.stringify({ x: point.x, y: point.y }));
  }, [storageKey]);

  const onHeaderPointerDown = useCallback((event: ReactPointerEvent<HTMLElement>) => {
    if (event.button !== 0 || (event.target as Element).closest("button")) return;
    const box = panel.current?.getBoundingClientRect();
    if (!box) return;
    event.preventDefault();
    drag.current = { grab: { x: event.clientX - box.left, y: event.clientY - box.top }, pointer: event.pointerId };
  }, [panel]);

  useEffect(() => {
    const move = (event: PointerEvent) => {
      const current = drag.current;
      const area = stage.current?.getBoundingClientRect();
      if (!current || !area || event.pointerId !== current.pointer) return;
      const next = clampPanelPosition(
        { x: event.clientX - area.left - current.grab.x, y: event.clientY - area.top - current.grab.y },
        sizeOf(stage.current), sizeOf(panel.current), roomOf(stage.current, bar.current),
      );
      setStored(next);
    };
    const end = (event: PointerEvent) => {
      if (!drag.current || event.pointerId !== drag.current.pointer) return;
      drag.current = null;
      if (positionRef.current) keep(positionRef.current);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
    };
  }, [keep, stage, panel]);

  const onHeaderKeyDown = useCallback((event: KeyboardEvent<HTMLElement>) => {
    const direction = Object.hasOwn(ARROWS, event.key) ? ARROWS[event.key] : null;
    const from = positionRef.current;
    if (!direction || !from || event.target !== event.currentTarget) return;
    event.preventDefault();
    const to = { x: from.x + direction.x * KEY_STEP, y: from.y + direction.y * KEY_STEP };
    keep(clampPanelPosition(to, sizeOf(stage.current), sizeOf(panel.current), roomOf(stage.current, bar.current)));
  }, [keep, stage, panel]);

  return {
    offset: position && active ? panelOffset(position, sizes.stage, sizes.panel, true) : 0,
    transform: position ? `translate(${Math.round(position.x)}px, ${Math.round(position.y)}px)` : undefined,
    maxHeight: measured ? panelMaxHeight(sizes.stage, sizes.room) : undefined,
    clear: position && shown ? stageClear(position, sizes.stage, sizes.panel) : NO_CLEAR,
    onHeaderPointerDown,
    onHeaderKeyDown,
  };
}
