// Where the floating list of a choice list goes, from the button's rectangle and the window size.
export interface ListPlacement {
  upward: boolean;
  left: number;
  width: number;
  maxHeight: number;
  /** Distance from the window's top edge (downward) or bottom edge (upward). */
  offset: number;
}

const MARGIN = 12;
const GAP = 6;

export function placeList(button: { top: number; bottom: number; left: number; width: number }, viewport: { width: number; height: number }): ListPlacement {
  const below = viewport.height - button.bottom - MARGIN;
  const above = button.top - MARGIN;
  const upward = below < 210 && above > below;
  const width = Math.min(viewport.width - 16, Math.max(160, button.width));
  const left = Math.min(viewport.width - width - 8, Math.max(8, button.left));
  const maxHeight = Math.max(80, Math.min(252, upward ? above : below));
  const offset = upward ? viewport.height - button.top + GAP : button.bottom + GAP;
  return { upward, left, width, maxHeight, offset };
}
