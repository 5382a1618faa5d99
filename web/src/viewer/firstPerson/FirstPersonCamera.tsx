// The first-person camera: the rig's eye point and target, a zoom factor towards the target from the
// wheel and the plus and minus keys, and a middle-button pan in the camera plane.
import { useFrame, useThree } from "@react-three/fiber";
import { useEffect, useRef, type RefObject } from "react";
import { PerspectiveCamera, Vector3 } from "three";
import { clampZoom, firstPersonFov, wheelZoom } from "./rigParts";

export interface FirstPersonCameraProps {
  position: [number, number, number];
  target: [number, number, number];
  rigFov: number;
  preferredFov?: number;
  resetRevision: number;
  viewport: RefObject<HTMLDivElement | null>;
  suspended: boolean;
}

const offset = new Vector3();
const right = new Vector3();
const up = new Vector3();

export function FirstPersonCamera(props: FirstPersonCameraProps) {
  const { position, target, rigFov, preferredFov, resetRevision, viewport, suspended } = props;
  const camera = useThree((state) => state.camera) as PerspectiveCamera;
  const size = useThree((state) => state.size);
  const invalidate = useThree((state) => state.invalidate);
  const view = useRef({ zoom: 1, pan: new Vector3() });

  useEffect(() => {
    view.current = { zoom: 1, pan: new Vector3() };
    invalidate();
  }, [position, target, resetRevision, invalidate]);

  useEffect(() => {
    const element = viewport.current;
    if (!element || suspended) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      view.current.zoom = wheelZoom(view.current.zoom, event.deltaY, event.deltaMode === 1);
      invalidate();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.altKey || event.ctrlKey || event.metaKey) return;
      if (event.key === "+" || event.key === "=") view.current.zoom = clampZoom(view.current.zoom * 1.1);
      else if (event.key === "-" || event.key === "_") view.current.zoom = clampZoom(view.current.zoom / 1.1);
      else return;
      event.preventDefault();
      invalidate();
    };
    let drag: { x: number; y: number } | null = null;
    const onDown = (event: PointerEvent) => {
      if (event.button !== 1) return;
      event.preventDefault();
      drag = { x: event.clientX, y: event.clientY };
      element.setPointerCapture?.(event.pointerId);
    };
    const onMove = (event: PointerEvent) => {
      if (!drag) return;
      const distance = offset.fromArray(position).sub(new Vector3(...target)).length();
      const perPixel = (2 * distance) / view.current.zoom * Math.tan((camera.fov * Math.PI) / 360) / Math.max(1, element.clientHeight);
      camera.matrixWorld.extractBasis(right, up, offset);
      view.current.pan.addScaledVector(right, -(event.clientX - drag.x) * perPixel).addScaledVector(up, (event.clientY - drag.y) * perPixel);
      drag = { x: event.clientX, y: event.clientY };
      invalidate();
    };
    const onUp = () => {
      drag = null;
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    element.addEventListener("keydown", onKey);
    element.addEventListener("pointerdown", onDown);
    element.addEventListener("pointermove", onMove);
    element.addEventListener("pointerup", onUp);
    return () => {
      element.removeEventListener("wheel", onWheel);
      element.removeEventListener("keydown", onKey);
      element.removeEventListener("pointerdown", onDown);
      element.removeEventListener("pointermove", onMove);
      element.removeEventListener("pointerup", onUp);
    };
  }, [viewport, suspended, camera, position, target, invalidate]);

  useFrame(() => {
    const aim = new Vector3(...target);
    const fov = firstPersonFov(size.width / Math.max(1, size.height), rigFov, preferredFov);
    if (camera.fov !== fov) {
      camera.fov = fov;
      camera.updateProjectionMatrix();
    }
    offset.fromArray(position).sub(aim).divideScalar(view.current.zoom);
    camera.position.copy(aim).add(offset).add(view.current.pan);
    camera.lookAt(aim.add(view.current.pan));
  }, -1);
  return null;
}
