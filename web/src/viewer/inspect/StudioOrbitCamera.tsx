// Orbit camera of the inspect views: mouse and keyboard orbit within distance limits, placement on
// every angle or reset request, a turntable for plain weapons (the model turns, camera and lights
// stay), anchor following for figures with root motion, and the damped panel offset and zoom.
import { useFrame, useThree } from "@react-three/fiber";
import { useEffect, useMemo, useRef, type RefObject } from "react";
import { MOUSE, Matrix4, PerspectiveCamera, Quaternion, Vector3, type Object3D } from "three";
import { createOrbitRig, followOrbit, placeOrbit, showPlacement, turnOrbit } from "../orbit/orbitRig";
import { dampTowards, orbitKey, type Triple } from "./viewFrame";

export interface OrbitAnchor {
  node: Object3D;
  idle: Vector3;
}

export interface StudioOrbitCameraProps {
  /** The focusable frame that receives the camera keys. */
  viewport: RefObject<HTMLElement | null>;
  minDistance: number;
  maxDistance: number;
  keyStep: number;
  keyFactor: number;
  /** Camera offset from the target; a new `revision` places the camera again. */
  placement: { offset: Triple; revision: string };
  anchor?: OrbitAnchor | null;
  /** Plain weapons: the controls drive a stand-in camera and the pivot turns instead. */
  turntable?: { pivot: RefObject<Object3D | null>; reference: Triple } | null;
  fov: (width: number, height: number) => number;
  panelOffset: number;
  zoom: number;
  suspended: boolean;
  reducedMotion: boolean;
  /** An accessory or frost brush is being placed: the left button is the brush's. */
  placing?: boolean;
}

const UP = new Vector3(0, 1, 0);

export function StudioOrbitCamera(props: StudioOrbitCameraProps) {
  const camera = useThree((state) => state.camera) as PerspectiveCamera;
  const element = useThree((state) => state.gl.domElement);
  const invalidate = useThree((state) => state.invalidate);
  const latest = useRef(props);
  latest.current = props;
  const turntable = !!props.turntable;
  const proxy = useMemo(() => new PerspectiveCamera(), []);
  const driven = turntable ? proxy : camera;

  const rig = useMemo(() => createOrbitRig(driven, element, { dampingFactor: 0.12 }), [driven, element]);
  const { controls } = rig;
  useEffect(() => {
    const changed = () => invalidate();
    controls.addEventListener("change", changed);
    controls.addEventListener("start", changed);
    return () => {
      controls.removeEventListener("change", changed);
      controls.removeEventListener("start", changed);
      controls.dispose();
    };
  }, [controls, invalidate]);

  const { minDistance, maxDistance, placing = false, suspended, reducedMotion } = props;
  useEffect(() => {
    controls.minDistance = minDistance;
    controls.maxDistance = maxDistance;
    controls.enabled = !suspended;
    controls.enableDamping = !reducedMotion && !placing;
    controls.mouseButtons = placing
      ? { LEFT: null, MIDDLE: MOUSE.PAN, RIGHT: MOUSE.ROTATE }
      : { LEFT: MOUSE.ROTATE, MIDDLE: MOUSE.PAN, RIGHT: null };
  }, [controls, minDistance, maxDistance, placing, suspended, reducedMotion]);

  // Placement: target = how far the anchor has moved from its idle spot.
  const lastAnchor = useRef(new Vector3());
  const { offset, revision } = props.placement;
  useEffect(() => {
    const target = new Vector3();
    const anchor = latest.current.anchor;
    if (anchor) {
      anchor.node.getWorldPosition(lastAnchor.current);
      target.copy(lastAnchor.current).sub(anchor.idle);
    }
    placeOrbit(rig, target, target.clone().add(new Vector3(...offset)));
    invalidate();
    // The revision names the offset, so the offset itself need not be watched.
  }, [rig, revision, invalidate]);

  // Keyboard orbit on the viewport.
  useEffect(() => {
    const node = props.viewport.current;
    if (!node) return;
    const onKey = (event: KeyboardEvent) => {
      const { keyStep, keyFactor, suspended: off, minDistance: near, maxDistance: far } = latest.current;
      if (off) return;
      const move = orbitKey(event, keyStep, keyFactor);
      if (!move) return;
      event.preventDefault();
      turnOrbit(rig, (offset) => {
        offset.theta += move.azimuth;
        offset.phi = Math.min(Math.PI - 0.01, Math.max(0.01, offset.phi + move.polar));
        offset.radius = Math.min(far, Math.max(near, offset.radius * move.distance));
      });
      invalidate();
    };
    node.addEventListener("keydown", onKey);
    return () => node.removeEventListener("keydown", onKey);
  }, [props.viewport, rig, invalidate]);

  useEffect(() => {
    invalidate();
  }, [props.panelOffset, props.zoom, invalidate]);

  const view = useRef({ offset: props.panelOffset, zoom: props.zoom });
  const turned = useMemo(() => ({ look: new Matrix4(), camera: new Quaternion(), rotation: new Quaternion(), anchor: new Vector3() }), []);
  useFrame((state, delta) => {
    const current = latest.current;
    if (current.suspended) return;
    let moving = false;

    if (current.anchor) {
      const now = current.anchor.node.getWorldPosition(turned.anchor);
      const step = now.clone().sub(lastAnchor.current);
      if (step.lengthSq() > 0) {
        followOrbit(rig, step);
        lastAnchor.current.copy(now);
      }
    }
    if (controls.update(delta)) moving = true;

    const { width, height } = state.size;
    const immediate = current.reducedMotion;
    view.current.offset = dampTowards(view.current.offset, current.panelOffset, delta, immediate);
    view.current.zoom = dampTowards(view.current.zoom, current.zoom, delta, immediate);
    if (view.current.offset !== current.panelOffset || view.current.zoom !== current.zoom) moving = true;

    const fov = current.fov(width, height);
    for (const target of turntable ? [camera, proxy] : [camera]) {
      target.fov = fov;
      target.aspect = width / Math.max(height, 1);
      target.zoom = view.current.zoom;
      target.setViewOffset(width, height, view.current.offset * width, 0, width, height);
      target.updateProjectionMatrix();
    }

    const pivot = current.turntable?.pivot.current;
    if (current.turntable && pivot) {
      // Camera orientation on the fixed reference direction; the pivot takes the difference.
      const reference = new Vector3(...current.turntable.reference);
      turned.look.lookAt(reference, new Vector3(), UP);
      turned.camera.setFromRotationMatrix(turned.look);
      turned.rotation.copy(proxy.quaternion).invert().premultiply(turned.camera);
      pivot.quaternion.copy(turned.rotation);
      camera.position.copy(proxy.position).applyQuaternion(turned.rotation);
      camera.quaternion.copy(turned.camera);
      camera.updateMatrixWorld();
    }
    showPlacement(rig, current.viewport.current);
    if (moving) invalidate();
  }, -1);

  return null;
}
