// The small camera-controls hint that hovers above a figure's head. The overlay element lives in
// the page; `HintFollower` inside the canvas moves it on every rendered frame.
import { useFrame, useThree } from "@react-three/fiber";
import { useMemo, type RefObject } from "react";
import { Box3, Vector3, type Object3D } from "three";
import { useText } from "../../shared/language";

export function CameraHint({ hint }: { hint: RefObject<HTMLDivElement | null> }) {
  const text = useText();
  return (
    <div ref={hint} className="studio-camera-hint" aria-hidden="true" style={{ visibility: "hidden" }}>
      <strong>{text("Управление камерой", "Camera controls")}</strong>
      <span>{text("Вращение", "Rotate")}</span>
      <span>{text("Сдвиг", "Pan")}</span>
      <span>{text("Приближение", "Zoom")}</span>
    </div>
  );
}

const HEADS = ["head_0", "head", "Head"];

/** Where the hint points: above the head, else above the model's box. */
export function hintPoint(model: Object3D, out: Vector3): Vector3 {
  const head = HEADS.map((name) => model.getObjectByName(name)).find((node) => node);
  if (head) return head.getWorldPosition(out).setY(out.y + 0.24);
  const box = new Box3().setFromObject(model);
  return box.getCenter(out).setY(box.max.y + 0.1);
}

/** Screen placement of the hint: null when the point is off screen. */
export function placeHint(ndc: Vector3, view: { width: number; height: number }, hint: { width: number; height: number }): { x: number; y: number } | null {
  if (Math.abs(ndc.x) > 1.1 || Math.abs(ndc.y) > 1.1 || ndc.z < -1 || ndc.z > 1) return null;
  const px = ((ndc.x + 1) / 2) * view.width;
  const py = ((1 - ndc.y) / 2) * view.height;
  const sideRoom = hint.width / 2 + 12;
  const x = Math.min(Math.max(px, sideRoom), view.width - sideRoom);
  const y = Math.min(Math.max(py - 12, hint.height + 12), view.height - 90);
  return { x, y };
}

export function HintFollower({ model, hint }: { model: Object3D; hint: RefObject<HTMLDivElement | null> }) {
  const camera = useThree((state) => state.camera);
  const point = useMemo(() => new Vector3(), []);
  useFrame((state) => {
    const element = hint.current;
    if (!element) return;
    hintPoint(model, point).project(camera);
    const placed = placeHint(point, state.size, { width: element.offsetWidth, height: element.offsetHeight });
    element.style.visibility = placed ? "visible" : "hidden";
    if (placed) element.style.transform = `translate(${placed.x}px, ${placed.y}px) translate(-50%, -100%)`;
  });
  return null;
}
