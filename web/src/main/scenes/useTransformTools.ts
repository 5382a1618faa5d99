// The gizmo's tool settings: mode, space, magnetic placement and the snap step per mode.
import { useState } from "react";

export type TransformMode = "translate" | "rotate" | "scale";

export const SNAP_CHOICES: Record<TransformMode, readonly number[]> = {
  translate: [0.01, 0.05, 0.1, 0.23, 0.5, 1],
  rotate: [1, 5, 10, 15, 30, 45, 90],
  scale: [0.01, 0.05, 0.1, 0.25, 0.5, 1],
};
const START_SNAPS: Record<TransformMode, number> = { translate: 0.23, rotate: 5, scale: 0.05 };

export interface TransformTools {
  mode: TransformMode;
  space: "world" | "local";
  magnetic: boolean;
  snaps: Record<TransformMode, number>;
  snapping: Record<TransformMode, boolean>;
}

export interface TransformToolsControl extends TransformTools {
  setMode: (mode: TransformMode) => void;
  setSpace: (space: "world" | "local") => void;
  setMagnetic: (magnetic: boolean) => void;
  setSnaps: (snaps: Record<TransformMode, number>) => void;
  setSnapping: (snapping: Record<TransformMode, boolean>) => void;
}

export function useTransformTools(): TransformToolsControl {
  const [mode, setMode] = useState<TransformMode>("translate");
  const [space, setSpace] = useState<"world" | "local">("world");
  const [magnetic, setMagnetic] = useState(false);
  const [snaps, setSnaps] = useState(START_SNAPS);
  const [snapping, setSnapping] = useState<Record<TransformMode, boolean>>({ translate: false, rotate: false, scale: false });
  return { mode, setMode, space, setSpace, magnetic, setMagnetic, snaps, setSnaps, snapping, setSnapping };
}
