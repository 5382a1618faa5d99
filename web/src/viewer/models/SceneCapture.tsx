import { useThree } from "@react-three/fiber";
import { useEffect } from "react";
import type { RefObject } from "react";
import { FLOOR_LAYER } from "../studio/floorMesh";

export type CaptureFunction = (alpha?: boolean) => HTMLCanvasElement;

/** Fills `capture` with this view's capture function (screenshots render once into its canvas). */
export function SceneCapture({ capture }: { capture: RefObject<CaptureFunction | null> }) {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  const camera = useThree((state) => state.camera);
  const invalidate = useThree((state) => state.invalidate);
  useEffect(() => {
    const take: CaptureFunction = (alpha = false) => {
      const background = scene.background;
      const mask = camera.layers.mask;
      try {
        if (alpha) {
          scene.background = null;
          camera.layers.disable(FLOOR_LAYER);
        }
        gl.render(scene, camera);
        return gl.domElement;
      } finally {
        scene.background = background;
        camera.layers.mask = mask;
        invalidate();
      }
    };
    capture.current = take;
    return () => {
      if (capture.current === take) capture.current = null;
    };
  }, [gl, scene, camera, invalidate, capture]);
  return null;
}
