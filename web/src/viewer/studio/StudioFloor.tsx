import { useFrame, useThree } from "@react-three/fiber";
import { useEffect, useMemo, useRef } from "react";
import type { Object3D } from "three";
import { createStudioFloor, FLOOR_LAYER, type FloorOptions } from "./floorMesh";

export interface StudioFloorProps {
  backdrop?: string;
  theme?: string;
  floor: number;
  feet?: [Object3D, Object3D] | null;
  radius?: number;
  lightRotation?: number;
  center?: [number, number];
}

export function StudioFloor(props: StudioFloorProps) {
  const camera = useThree((state) => state.camera);
  const options = useRef<FloorOptions>(props);
  options.current = props;
  const floor = useMemo(() => createStudioFloor(props), []);
  useEffect(() => () => floor.dispose(), [floor]);
  useEffect(() => {
    const had = camera.layers.isEnabled(FLOOR_LAYER);
    camera.layers.enable(FLOOR_LAYER);
    return () => {
      if (!had) camera.layers.disable(FLOOR_LAYER);
    };
  }, [camera]);
  useFrame(() => floor.update(options.current));
  return <primitive object={floor.mesh} />;
}
