// The floating settings panel: dragged by its header or moved with the arrow keys, kept on the
// stage across resizes, and remembered per storage key.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { readPanelPosition, readStored, writeStored } from "../../shared";
import { clampPanelPosition, defaultPanelPosition, panelOffset, type Point, type Size } from "./panelLayout";

export const STUDIO_POSITION_KEY = "velmora.studio-position.v1";
export const WEAPON_EDITOR_POSITION_KEY = "velmora.weapon-editor-position.v1";
const KEY_STEP = 16;
const ARROWS: Record<string, Point> = { ArrowLeft: { x: -1, y: 0 }, ArrowRight: { x: 1, y: 0 }, ArrowUp: { x: 0, y: -1 }, ArrowDown: { x: 0, y: 1 } };

function sizeOf(element: HTMLElement | null): Size {
  return element ? { width: element.clientWidth, height: element.offsetHeight } : { width: 0, height: 0 };
}

export interface FloatingPanel {
  /** Horizontal picture shift handed to the views. */
  offset: number;
  /** Translation of the panel on the stage. */
  transform: string | undefined;
  onHeaderPointerDown: (event: ReactPointerEvent<HTMLElement>) => void;
  onHeaderKeyDown: (event: KeyboardEvent<HTMLElement>) => void;
}

export function useFloatingPanel(options: {
  storageKey: string;
  active: boolean;
  stage: RefObject<HTMLElement | null>;
  panel: RefObject<HTMLElement | null>;
}): FloatingPanel {
  const { storageKey, active, stage, panel } = options;
  const [stored, setStored] = useState<Point | null>(() => readPanelPosition(readStored(storageKey)));
  const [sizes, setSizes] = useState<{ stage: Size; panel: Size }>({ stage: { width: 0, height: 0 }, panel: { width: 0, height: 0 } });
  const drag = useRef<{ grab: Point; pointer: number } | null>(null);

  const measure = useCallback(() => {
    const next = { stage: sizeOf(stage.current), panel: sizeOf(panel.current) };
    setSizes((current) =>
      current.stage.width === next.stage.width && current.stage.height === next.stage.height &&
      current.panel.width === next.panel.width && current.panel.height === next.panel.height ? current : next,
    );
  }, [stage, panel]);

  useLayoutEffect(() => {
    if (!active) return;
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    if (stage.current) observer?.observe(stage.current);
    if (panel.current) observer?.observe(panel.current);
    window.addEventListener("resize", measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [active, measure, stage, panel]);

  const measured = sizes.stage.width > 0 && sizes.panel.width > 0;
  const position = measured
    ? stored ? clampPanelPosition(stored, sizes.stage, sizes.panel) : defaultPanelPosition(sizes.stage, sizes.panel)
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
        sizeOf(stage.current), sizeOf(panel.current),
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
    keep(clampPanelPosition({ x: from.x + direction.x * KEY_STEP, y: from.y + direction.y * KEY_STEP }, sizeOf(stage.current), sizeOf(panel.current)));
  }, [keep, stage, panel]);

  return {
    offset: position && active ? panelOffset(position, sizes.stage, sizes.panel, true) : 0,
    transform: position ? `translate(${Math.round(position.x)}px, ${Math.round(position.y)}px)` : undefined,
    onHeaderPointerDown,
    onHeaderKeyDown,
  };
}
