// Starts compiling a newly shown model's shader programs before the frame that first draws it.
import { useThree } from "@react-three/fiber";
import { useEffect } from "react";
import type { Object3D } from "three";

/**
 * Starts compiling a new `model`'s programs, lit as the scene lights it, as soon as it is in the
 * scene (for views drawing straight to the canvas). Compiling does not wait for the driver: the
 * programs link while the first frame uploads the model's geometry, not after the upload.
 */
export function ProgramWarmUp({ model }: { model: Object3D | null }) {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  const camera = useThree((state) => state.camera);
  useEffect(() => {
    if (model) gl.compile(model, camera, scene);
  }, [gl, scene, camera, model]);
  return null;
}
