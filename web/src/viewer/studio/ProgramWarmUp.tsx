import { useThree } from "@react-three/fiber";
import { useEffect } from "react";
import type { Object3D } from "three";

/**
 * Starts compiling the scene's programs as soon as a new `model` is in it (for views drawing straight
 * to the canvas). Compiling does not wait for the driver: the programs link while the first frame
 * uploads the model's geometry, instead of that frame waiting for them after the upload.
 */
export function ProgramWarmUp({ model }: { model: Object3D | null }) {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  const camera = useThree((state) => state.camera);
  useEffect(() => {
    if (model) gl.compile(scene, camera);
  }, [gl, scene, camera, model]);
  return null;
}
