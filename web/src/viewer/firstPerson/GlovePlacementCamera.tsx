// The camera used while an accessory is placed on the gloves: orbit controls that leave the left
// button to the placement, framing the gloves once on the first frame.
import { useFrame, useThree } from "@react-three/fiber";
import { useEffect, useMemo, useRef } from "react";
import { Box3, MOUSE, PerspectiveCamera, Vector3, type Mesh, type Object3D } from "three";
import { createOrbitRig, placeOrbit } from "../orbit/orbitRig";
import { surfaceSet } from "../accessories/surfaceSet";
import { BARE_ARM, firstPersonFov } from "./rigParts";

export interface GlovePlacementCameraProps {
  model: Object3D;
  position: [number, number, number];
  target: [number, number, number];
  rigFov: number;
  /** Horizontal view offset as a fraction of the width (the side panel). */
  panelOffset: number;
  suspended: boolean;
}

/** Distance at which a sphere of `radius` fits the view, narrowed by the panel offset. */
export function glovePlacementDistance(radius: number, fovDegrees: number, aspect: number, panelOffset: number): number {
  const halfVertical = (fovDegrees * Math.PI) / 360;
  const halfHorizontal = Math.atan(Math.tan(halfVertical) * aspect * Math.max(0.44, 1 - 2 * Math.abs(panelOffset)));
  return (radius / Math.sin(Math.min(halfVertical, halfHorizontal))) * 1.18;
}

/** World box of the glove surface's posed meshes, leaving out meshes that are bare arm only. */
export function gloveBox(model: Object3D): Box3 {
  const set = surfaceSet(model, "gloves");
  const box = new Box3();
  for (const copy of set.meshes) {
    const source = copy.userData.surfaceSource as Mesh;
    const materials = (Array.isArray(source.material) ? source.material : [source.material]).filter(Boolean);
    if (materials.length > 0 && materials.every((material) => BARE_ARM.test(material.name))) continue;
    box.union(copy.geometry.boundingBox!);
  }
  set.release();
  return box.isEmpty() ? box : box.applyMatrix4(model.matrixWorld);
}

export function GlovePlacementCamera({ model, position, target, rigFov, panelOffset, suspended }: GlovePlacementCameraProps) {
  const camera = useThree((state) => state.camera) as PerspectiveCamera;
  const element = useThree((state) => state.gl.domElement);
  const invalidate = useThree((state) => state.invalidate);
  const framed = useRef(false);
  const rig = useMemo(
    () =>
      createOrbitRig(camera, element, {
        mouseButtons: { LEFT: null, MIDDLE: MOUSE.PAN, RIGHT: MOUSE.ROTATE },
        enableDamping: true,
        dampingFactor: 0.16,
        minDistance: 0.05,
        maxDistance: 3,
      }),
    [camera, element],
  );
  const { controls } = rig;

  useEffect(() => {
    const changed = () => invalidate();
    controls.addEventListener("change", changed);
    invalidate();
    return () => {
      controls.removeEventListener("change", changed);
      controls.dispose();
      camera.clearViewOffset();
      invalidate();
    };
  }, [controls, camera, invalidate]);

  useEffect(() => {
    controls.enabled = !suspended;
  }, [controls, suspended]);

  useFrame((state) => {
    const { width, height } = state.size;
    const aspect = width / Math.max(1, height);
    const fov = firstPersonFov(aspect, rigFov);
    if (!framed.current) {
      framed.current = true;
      const box = gloveBox(model);
      const direction = new Vector3(...target).sub(new Vector3(...position));
      if (direction.lengthSq() === 0) direction.set(0, 0, 1);
      direction.normalize();
      const centre = box.isEmpty() ? new Vector3(...target) : box.getCenter(new Vector3());
      const radius = box.isEmpty() ? 0.1 : box.getSize(new Vector3()).length() / 2;
      const distance = Math.min(3, Math.max(0.05, glovePlacementDistance(radius, fov, aspect, panelOffset)));
      placeOrbit(rig, centre, centre.clone().addScaledVector(direction, -distance));
    }
    camera.fov = fov;
    camera.aspect = aspect;
    camera.setViewOffset(width, height, panelOffset * width, 0, width, height);
    camera.updateProjectionMatrix();
    if (controls.update()) invalidate();
  }, -1);
  return null;
}
