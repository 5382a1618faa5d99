import { useThree } from "@react-three/fiber";
import { useEffect } from "react";
import { installStudioEnvironment } from "./installStudio";

export interface StudioEnvironmentProps {
  lighting?: string;
  brightness?: number;
  lightRotation?: number;
}

/**
 * Lights, environment and tone mapping of the fixed studio. The look props are accepted for the
 * preference panel but deliberately leave the lighting unchanged (only the floor shadow turns).
 */
export function StudioEnvironment(_props: StudioEnvironmentProps) {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  const invalidate = useThree((state) => state.invalidate);
  useEffect(() => {
    const restore = installStudioEnvironment(gl, scene);
    invalidate();
    return restore;
  }, [gl, scene, invalidate]);
  return null;
}
