// The frost brush on any canvas: a left click on the model stamps frost at the hit's UV, or, when
// picking an origin, reports where on the model freezing starts. A ring under the pointer shows the
// brush's size on the surface.
import {
  DoubleSide, Mesh, MeshBasicMaterial, PerspectiveCamera, Quaternion, Raycaster, RingGeometry, Vector2, Vector3,
  type Camera, type Intersection, type Material, type Object3D, type SkinnedMesh,
} from "three";
import type { FrostStroke } from "../../model/frost/frostSettings";
import type { FrostTarget } from "../../model/frost/frostRecord";
import { frostMaskFrame, frostMaterialKey, frostTarget, type FrostMode } from "./frostSurfaces";

export { frostMaterialKey };

export interface FrostBrushState {
  target: FrostTarget;
  radius: number;
  erase: boolean;
  pickOrigin?: boolean;
}

export type FrostStrokeHandler = (target: FrostTarget, stroke: FrostStroke | { origin: [number, number, number] }) => void;

const ORIGIN_RING_PX = 10;
const MIN_RING_PX = 7;
const MAX_RING_PX = 70;
const Z_AXIS = new Vector3(0, 0, 1);

const materialOf = (mesh: Mesh, group: number | undefined): Material | undefined =>
  Array.isArray(mesh.material) ? mesh.material[group ?? 0] : mesh.material;

const sameTarget = (a: FrostTarget, b: FrostTarget) => a.surface === b.surface && a.slot === b.slot;

/** The first hit that counts for the brush's target, looking through transparent materials of others. */
export function brushHit(hits: readonly Intersection[], root: Object3D, mode: FrostMode, target: FrostTarget): { hit: Intersection; material: Material } | null {
  for (const hit of hits) {
    const mesh = hit.object as Mesh;
    const material = materialOf(mesh, hit.face?.materialIndex);
    if (!mesh.isMesh || !mesh.visible || !material?.visible || material.name === "sticker_gaps") continue;
    const own = mesh.geometry.getAttribute("uv") ? frostTarget(mesh, material, root, mode) : null;
    if (own && sameTarget(own, target)) return { hit, material };
    if (!material.transparent) return null;
  }
  return null;
}

/** The hit triangle's corners in world space and in UV space. */
function hitTriangle(hit: Intersection): { world: Vector3[]; uv: Vector2[] } | null {
  const mesh = hit.object as Mesh;
  const face = hit.face;
  const uv = mesh.geometry.getAttribute("uv");
  if (!face || !uv) return null;
  const corners = [face.a, face.b, face.c];
  const world = corners.map((index) => mesh.localToWorld(mesh.getVertexPosition(index, new Vector3())));
  return { world, uv: corners.map((index) => new Vector2(uv.getX(index), uv.getY(index))) };
}

const triangleArea = (a: Vector3, b: Vector3, c: Vector3) => new Vector3().subVectors(b, a).cross(new Vector3().subVectors(c, a)).length() / 2;
const uvArea = (a: Vector2, b: Vector2, c: Vector2) => Math.abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;

/** World size of one screen pixel at a point, for the camera and a viewport height in pixels. */
export function pixelSize(camera: Camera, point: Vector3, viewportHeight: number): number {
  const perspective = camera as PerspectiveCamera;
  if (!perspective.isPerspectiveCamera) return 1 / Math.max(1, viewportHeight);
  const depth = Math.max(1e-6, -point.clone().applyMatrix4(camera.matrixWorldInverse).z);
  return (2 * depth * Math.tan((perspective.fov * Math.PI) / 360)) / (perspective.zoom * Math.max(1, viewportHeight));
}

/** The ring's radius in world units: the brush's stamp radius carried from UV space onto the surface. */
export function ringRadius(brush: FrostBrushState, worldArea: number, uvSpan: number, pixel: number): number {
  if (brush.pickOrigin) return ORIGIN_RING_PX * pixel;
  const scaled = uvSpan > 0 ? brush.radius * Math.sqrt(worldArea / uvSpan) : 0;
  return Math.min(MAX_RING_PX * pixel, Math.max(MIN_RING_PX * pixel, Number.isFinite(scaled) ? scaled : 0));
}

/** The point where freezing starts: the hit in the mesh's rest space, in its mask frame's unit cube. */
function originOf(hit: Intersection, root: Object3D, mode: FrostMode): [number, number, number] | null {
  const mesh = hit.object as Mesh;
  const face = hit.face;
  const frame = frostMaskFrame(root, mode, mesh);
  if (!face || !frame) return null;
  const position = mesh.geometry.getAttribute("position");
  const corners = [face.a, face.b, face.c].map((index) => new Vector3().fromBufferAttribute(position, index));
  const world = hitTriangle(hit)?.world;
  if (!world) return null;
  // Barycentric weights of the hit on the posed triangle, applied to the rest corners.
  const weights = barycentric(hit.point, world[0], world[1], world[2]);
  const rest = corners[0].multiplyScalar(weights.x).add(corners[1].multiplyScalar(weights.y)).add(corners[2].multiplyScalar(weights.z));
  rest.applyMatrix4(frame.matrix);
  const unit = (value: number) => Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0.5));
  return [unit(rest.x), unit(rest.y), unit(rest.z)];
}

function barycentric(point: Vector3, a: Vector3, b: Vector3, c: Vector3): Vector3 {
  const v0 = new Vector3().subVectors(b, a);
  const v1 = new Vector3().subVectors(c, a);
  const v2 = new Vector3().subVectors(point, a);
  const d00 = v0.dot(v0);
  const d01 = v0.dot(v1);
  const d11 = v1.dot(v1);
  const d20 = v2.dot(v0);
  const d21 = v2.dot(v1);
  const denominator = d00 * d11 - d01 * d01;
  if (Math.abs(denominator) < 1e-20) return new Vector3(1, 0, 0);
  const v = (d11 * d20 - d01 * d21) / denominator;
  const w = (d00 * d21 - d01 * d20) / denominator;
  return new Vector3(1 - v - w, v, w);
}

function makeRing(): Mesh {
  const ring = new Mesh(
    new RingGeometry(0.94, 1, 48),
    new MeshBasicMaterial({ side: DoubleSide, depthTest: false, depthWrite: false, transparent: true, toneMapped: false }),
  );
  ring.name = "Frost brush cursor";
  ring.renderOrder = 10_000;
  ring.visible = false;
  ring.raycast = () => {};
  return ring;
}

export interface FrostBrushBinding {
  element: HTMLElement;
  camera: Camera;
  /** Where the cursor ring is drawn. */
  scene: Object3D;
  model: Object3D;
  /** The brush, handler and mode as they are now. */
  current: () => { brush: FrostBrushState; onStroke: FrostStrokeHandler; mode: FrostMode };
  /** Asks for a new frame; views that draw every frame pass nothing. */
  invalidate?: () => void;
}

/** Listens on the canvas for the brush until the returned function is called. */
export function bindFrostBrush({ element, camera, scene, model, current: latest, invalidate = () => {} }: FrostBrushBinding): () => void {
  const raycaster = new Raycaster();
  const ring = makeRing();
  scene.add(ring);
  const cast = (event: PointerEvent) => {
    const rect = element.getBoundingClientRect();
    const pointer = new Vector2(((event.clientX - rect.left) / rect.width) * 2 - 1, -((event.clientY - rect.top) / rect.height) * 2 + 1);
    raycaster.setFromCamera(pointer, camera);
    // Skinned meshes are hit where they are posed now.
    model.traverse((node) => {
      const skinned = node as SkinnedMesh;
      if (skinned.isSkinnedMesh && skinned.visible) skinned.computeBoundingSphere();
    });
    const { brush: current, mode: currentMode } = latest();
    return { found: brushHit(raycaster.intersectObject(model, true), model, currentMode, current.target), height: rect.height };
  };
  const hideRing = () => {
    if (!ring.visible) return;
    ring.visible = false;
    invalidate();
  };
  let pending: PointerEvent | null = null;
  let frame = 0;
  const moveRing = () => {
    frame = 0;
    const event = pending;
    pending = null;
    // The camera's middle and right buttons move the view; the ring waits for them.
    if (!event || (event.buttons & 6) !== 0) return hideRing();
    const { found, height } = cast(event);
    const triangle = found ? hitTriangle(found.hit) : null;
    if (!found || !triangle || !found.hit.face) return hideRing();
    const { brush: current } = latest();
    const pixel = pixelSize(camera, found.hit.point, height);
    const radius = ringRadius(current, triangleArea(triangle.world[0], triangle.world[1], triangle.world[2]), uvArea(triangle.uv[0], triangle.uv[1], triangle.uv[2]), pixel);
    const normal = new Vector3().subVectors(triangle.world[1], triangle.world[0]).cross(new Vector3().subVectors(triangle.world[2], triangle.world[0])).normalize();
    if (normal.dot(raycaster.ray.direction) > 0) normal.negate();
    ring.position.copy(found.hit.point).addScaledVector(normal, 0.8 * pixel);
    ring.quaternion.copy(new Quaternion().setFromUnitVectors(Z_AXIS, normal));
    ring.scale.setScalar(radius);
    (ring.material as MeshBasicMaterial).color.set(current.erase && !current.pickOrigin ? "#ffada0" : "#ffc459");
    ring.visible = true;
    invalidate();
  };
  const onPointerMove = (event: PointerEvent) => {
    pending = event;
    if (!frame) frame = requestAnimationFrame(moveRing);
  };
  // A move still waiting for its frame would put the ring back after the pointer has gone.
  const onPointerLeave = () => {
    pending = null;
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    hideRing();
  };
  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    const { found } = cast(event);
    if (!found) return;
    const { brush: current, onStroke: report, mode: currentMode } = latest();
    const { hit, material } = found;
    event.preventDefault();
    event.stopPropagation();
    if (current.pickOrigin) {
      const origin = originOf(hit, model, currentMode);
      if (origin) report(current.target, { origin });
    } else if (hit.uv) {
      report(current.target, { surface: frostMaterialKey(material.name), u: Math.round(hit.uv.x * 1e4) / 1e4, v: Math.round(hit.uv.y * 1e4) / 1e4, radius: current.radius, erase: current.erase });
    }
  };
  element.addEventListener("pointerdown", onPointerDown, { capture: true });
  element.addEventListener("pointermove", onPointerMove);
  element.addEventListener("pointerleave", onPointerLeave);
  element.classList.add("frost-brush-cursor");
  return () => {
    if (frame) cancelAnimationFrame(frame);
    element.removeEventListener("pointerdown", onPointerDown, { capture: true });
    element.removeEventListener("pointermove", onPointerMove);
    element.removeEventListener("pointerleave", onPointerLeave);
    element.classList.remove("frost-brush-cursor");
    scene.remove(ring);
    ring.geometry.dispose();
    (ring.material as MeshBasicMaterial).dispose();
    invalidate();
  };
}
