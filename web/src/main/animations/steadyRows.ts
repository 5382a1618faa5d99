// Keeps the clip list still while the agent's model is rebuilt: the preset names stay as they were
// until the new model is in, and when the presets above the chosen clip change (another weapon
// offers a reload, an empty hand does not) the list scrolls by the same amount, so the chosen row
// stays under the pointer and the next click lands where the user aims.
import { useLayoutEffect, useRef, type RefObject } from "react";

const NONE: readonly string[] = [];

/** The presets of the last model that was in while the next one loads. */
export function useSteadyPresets(state: "loading" | "ready" | "error", presets: readonly string[]): readonly string[] {
  const held = useRef<readonly string[]>(NONE);
  if (state !== "loading") held.current = presets;
  return state === "loading" && presets.length === 0 ? held.current : presets;
}

function scrollerOf(list: HTMLElement): HTMLElement | null {
  if (list.scrollHeight > list.clientHeight) return list;
  for (let node = list.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && node.scrollHeight > node.clientHeight) return node;
  }
  return null;
}

/**
 * After every render, the chosen row's place in the list; when the preset rows changed, the
 * scroller moves by the distance the row was pushed.
 */
export function useRowAnchor(list: RefObject<HTMLElement | null>, presets: readonly string[], chosen: string | null): void {
  const last = useRef<{ presets: string; chosen: string | null; top: number } | null>(null);
  const names = presets.join("\n");
  useLayoutEffect(() => {
    const root = list.current;
    const row = root && chosen !== null ? root.querySelector<HTMLElement>(`[data-row="${CSS.escape(chosen)}"]`) : null;
    const top = row ? row.getBoundingClientRect().top - root!.getBoundingClientRect().top + root!.scrollTop : Number.NaN;
    const before = last.current;
    if (row && before && before.chosen === chosen && before.presets !== names && Number.isFinite(before.top) && top !== before.top) {
      const scroller = scrollerOf(root!);
      if (scroller) scroller.scrollTop += top - before.top;
    }
    last.current = { presets: names, chosen, top };
  });
}
