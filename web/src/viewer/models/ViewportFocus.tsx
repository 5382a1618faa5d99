import type { PointerEvent, ReactNode, RefObject } from "react";

const INTERACTIVE = "button, input, select, textarea, a";

export interface ViewportFocusProps {
  viewport?: RefObject<HTMLDivElement | null>;
  label: string;
  className?: string;
  children?: ReactNode;
}

/** The focusable frame around a 3D view; a click focuses it so keyboard camera controls work. */
export function ViewportFocus({ viewport, label, className = "studio-canvas-focus", children }: ViewportFocusProps) {
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    const target = event.target as Element | null;
    if (target?.closest(INTERACTIVE)) return;
    event.currentTarget.setAttribute("data-pointer-focus", "");
    event.currentTarget.focus({ preventScroll: true });
  };
  return (
    <div
      ref={viewport}
      tabIndex={0}
      className={`scene-viewport-focus ${className}`}
      aria-label={label}
      onPointerDown={onPointerDown}
      onBlur={(event) => {
        if (event.target === event.currentTarget) event.currentTarget.removeAttribute("data-pointer-focus");
      }}
    >
      {children}
    </div>
  );
}
