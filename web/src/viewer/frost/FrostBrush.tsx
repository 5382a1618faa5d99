// Scene component: the frost brush on the view's canvas.
import { useThree } from "@react-three/fiber";
import { useEffect, useRef } from "react";
import type { Object3D } from "three";
import type { FrostMode } from "./frostSurfaces";
import { bindFrostBrush, type FrostBrushState, type FrostStrokeHandler } from "./frostBrushBinding";

export { brushHit, frostMaterialKey, pixelSize, ringRadius, type FrostBrushState, type FrostStrokeHandler } from "./frostBrushBinding";

export function FrostBrush({ model, mode, brush, onStroke }: { model: Object3D; mode: FrostMode; brush: FrostBrushState; onStroke: FrostStrokeHandler }) {
  const { camera, gl, scene, invalidate } = useThree();
  const latest = useRef({ brush, onStroke, mode });
  latest.current = { brush, onStroke, mode };
  useEffect(
    () => bindFrostBrush({ element: gl.domElement, camera, scene, model, current: () => latest.current, invalidate }),
    [camera, gl, scene, model, invalidate],
  );
  return null;
}
