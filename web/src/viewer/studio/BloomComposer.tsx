import { useFrame, useThree } from "@react-three/fiber";
import { useEffect, useMemo } from "react";
import type { Object3D } from "three";
import { bloomStrength, createBloomComposer } from "./bloom";

/**
 * Takes over rendering with bloom; views mount it only when the bloom preference is above 0. A new
 * `model` has its programs compiled as soon as it is in the scene (see ProgramWarmUp).
 */
export function BloomComposer({ intensity, model = null }: { intensity: number; model?: Object3D | null }) {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  const camera = useThree((state) => state.camera);
  const size = useThree((state) => state.size);
  const dpr = useThree((state) => state.viewport.dpr);
  const bloom = useMemo(() => createBloomComposer(gl, scene, camera, intensity), [gl, scene, camera]);
  useEffect(() => () => bloom.dispose(), [bloom]);
  useEffect(() => bloom.setSize(size.width, size.height, dpr), [bloom, size.width, size.height, dpr]);
  useEffect(() => {
    bloom.bloom.strength = bloomStrength(intensity);
  }, [bloom, intensity]);
  useEffect(() => {
    if (model) bloom.compile(model);
  }, [bloom, model]);
  // A positive priority replaces the default render.
  useFrame(() => bloom.render(), 1);
  return null;
}
