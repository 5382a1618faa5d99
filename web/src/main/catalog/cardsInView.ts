// Cards in view come first: when the results change, the render of that change (a keystroke's
// own) builds only the cards that can show in the window, and the rest of the page follows in a
// transition, which the next keystroke interrupts instead of waiting for.
import { startTransition, useEffect, useRef, useState, type RefObject } from "react";

// Until the grid has been measured once: enough for a large window.
const UNMEASURED_IN_VIEW = 36;

/** How many cards of a list to build now: all of `limit` once the list has been shown, else those in view. */
export function useCardsFirstInView<T>(list: readonly T[], limit: number, inView: RefObject<number>): number {
  const [completeFor, setCompleteFor] = useState<readonly T[] | null>(null);
  useEffect(() => {
    if (completeFor !== list) startTransition(() => setCompleteFor(list));
  }, [list, completeFor]);
  return completeFor === list ? limit : Math.min(limit, inView.current);
}

/**
 * The number of cards that fit the window: the grid's columns times the rows between the grid's
 * top (or the window's, once scrolled past) and the window's bottom. Measured when the results
 * area changes size, when layout is already done.
 */
export function useCardsInView(area: RefObject<HTMLElement | null>): RefObject<number> {
  const inView = useRef(UNMEASURED_IN_VIEW);
  useEffect(() => {
    const element = area.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const grid = element.querySelector(".catalog-grid");
      const card = grid?.firstElementChild;
      if (!grid || !card) return;
      const style = getComputedStyle(grid);
      const columns = style.gridTemplateColumns.split(" ").filter(Boolean).length;
      const rowHeight = card.getBoundingClientRect().height + (Number.parseFloat(style.rowGap) || 0);
      if (columns < 1 || rowHeight < 1) return;
      const top = Math.max(0, grid.getBoundingClientRect().top);
      inView.current = columns * Math.max(1, Math.ceil((window.innerHeight - top) / rowHeight));
    };
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    window.addEventListener("resize", measure);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [area]);
  return inView;
}
