// Whether a prepared rig shows anything from its own eye point. Game files whose arms and weapon
// sit around the eye instead of in front of it would leave the stage an empty floor, so the view
// is told instead.
import { useThree } from "@react-three/fiber";
import { useEffect, useRef } from "react";
import { Color, PerspectiveCamera, WebGLRenderTarget } from "three";
import { FLOOR_LAYER } from "../studio/floorMesh";
import type { FirstPersonRig } from "./loadFirstPersonRig";
import { firstPersonFov } from "./rigParts";

const SIDE = 64;
/** Less of the picture than this is no first-person view: a sliver of a part passing the eye. */
const SEEN_SHARE = 0.01;

/** The share of RGBA texels that are drawn (alpha above 0). */
export function drawnShare(pixels: ArrayLike<number>): number {
  let drawn = 0;
  for (let index = 3; index < pixels.length; index += 4) if (pixels[index] > 0) drawn++;
  return drawn / Math.max(1, pixels.length / 4);
}

/**
 * Draws the rig in its rest pose once, from its camera and without floor or background, into a
 * small target, and reports whether it covers a part of the picture. Mounted after the parts that
 * pose and hide the rig, so that their effects have run.
 */
export function RigSightCheck({ rig, onChecked }: { rig: FirstPersonRig; onChecked: (rig: FirstPersonRig, seen: boolean) => void }) {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  const size = useThree((state) => state.size);
  const near = useThree((state) => (state.camera as PerspectiveCamera).near);
  const report = useRef(onChecked);
  report.current = onChecked;
  useEffect(() => {
    const aspect = size.width / Math.max(1, size.height);
    const eye = new PerspectiveCamera(firstPersonFov(aspect, rig.cameraFov), aspect, near, 1600);
    eye.layers.disable(FLOOR_LAYER);
    eye.position.set(...rig.cameraPosition);
    eye.lookAt(...rig.cameraTarget);
    eye.updateMatrixWorld();
    const target = new WebGLRenderTarget(SIDE, SIDE);
    const pixels = new Uint8Array(SIDE * SIDE * 4);
    const background = scene.background;
    const previous = gl.getRenderTarget();
    const clearColor = gl.getClearColor(new Color());
    const clearAlpha = gl.getClearAlpha();
    try {
      scene.background = null;
      gl.setRenderTarget(target);
      gl.setClearColor(0x000000, 0);
      gl.clear();
      gl.render(scene, eye);
      gl.readRenderTargetPixels(target, 0, 0, SIDE, SIDE, pixels);
    } finally {
      gl.setRenderTarget(previous);
      gl.setClearColor(clearColor, clearAlpha);
      scene.background = background;
      target.dispose();
    }
    report.current(rig, drawnShare(pixels) >= SEEN_SHARE);
    // Once per rig: the rest pose from the rig's own camera does not change with the view's size.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rig, gl, scene]);
  return null;
}
