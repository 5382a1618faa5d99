// Scene component of a running placement: the pointer picks points on the surface, a ring marks the
// point, a sticker is previewed as a ghost and a charm's mount follows the pointer.
import { useFrame, useThree } from "@react-three/fiber";
import { useEffect, useRef } from "react";
import {
  DoubleSide, Group, Matrix4, Mesh, MeshBasicMaterial, Quaternion, Raycaster, RingGeometry, Vector2, Vector3, type Intersection, type MeshStandardMaterial, type Object3D,
} from "three";
import { placeStickerDecal } from "../stickers/stickerDecal";
import { stickerGhostMaterial } from "../stickers/stickerTransfer";
import { mountCharm } from "../charms/charmMount";
import { placementFromHit } from "./anchoring";
import type { Placement } from "../../model/accessories/placementRecord";
import { dragRotation, placementCursor, randomFraction, wheelRotation } from "./placementPointer";
import { castOnSurface } from "./surfaceRays";
import { defaultPlacement, surfaceSet, type SurfaceKind, type SurfaceSet } from "./surfaceSet";

export interface PlacementRequest {
  /** The surface being placed on (default: the weapon). */
  surface?: Exclude<SurfaceKind, "item">;
  kind: "sticker" | "charm";
  slot: number;
  point: Placement | null;
  rotation: number;
  interaction: "move" | "rotate";
  randomRequest: number;
  /** The sticker's size in the slot being placed. */
  scale: number;
  onPick: (placement: Placement) => void;
  onApply: (placement: Placement | null, rotation: number) => void;
}

interface PlacementPointerProps {
  root: Object3D;
  /** The kind of surface the pointer picks on. */
  surface: SurfaceKind;
  /** The assembly's group: the sticker or charm being placed is found in it. */
  accessories: Group;
  request: PlacementRequest;
}

const Z = new Vector3(0, 0, 1);

function ringMarker(): Mesh {
  const ring = new Mesh(
    new RingGeometry(0.022, 0.027, 32),
    new MeshBasicMaterial({ color: "#ffc459", depthTest: false, depthWrite: false, transparent: true, side: DoubleSide }),
  );
  ring.name = "Placement marker";
  ring.renderOrder = 1000;
  ring.visible = false;
  return ring;
}

const byName = (group: Object3D, name: string) => group.getObjectByName(name) ?? null;

/** The charm mount of a slot, also inside an attachment that follows the surface. */
function mountOf(group: Object3D, slot: number): Object3D | null {
  let found: Object3D | null = null;
  group.traverse((node) => {
    if (!found && node.userData.charmSlot === slot) found = node;
  });
  return found;
}

export function PlacementPointer({ root, surface, accessories, request }: PlacementPointerProps) {
  const { camera, gl, invalidate } = useThree();
  const latest = useRef(request);
  latest.current = request;
  const view = useRef({ dirty: true, shown: null as Placement | null, rotation: request.rotation });
  const ghost = useRef<{ group: Group | null; material: MeshStandardMaterial | null; set: SurfaceSet | null; hitMesh: Mesh | null }>({
    group: null, material: null, set: null, hitMesh: null,
  });
  const refreshCursor = useRef<() => void>(() => {});
  const { kind, slot } = request;

  // The surface to pick on, the marker and (stickers) the ghost material, for the whole placement.
  useEffect(() => {
    const set = surfaceSet(root, surface);
    const ring = ringMarker();
    accessories.add(ring);
    const placed = kind === "sticker" ? byName(accessories, `Sticker ${slot + 1}`) : null;
    const source = placed?.userData.stickerMaterial as MeshStandardMaterial | undefined;
    const ghostMaterial = source ? stickerGhostMaterial(source) : null;
    const mount = kind === "charm" ? mountOf(accessories, slot) : null;
    const rest = mount ? { parent: mount.parent, position: mount.position.clone(), quaternion: mount.quaternion.clone() } : null;
    // While it follows the pointer the mount sits in the root's frame, where picked points are.
    if (mount && mount.parent !== accessories) accessories.add(mount);
    // The sticker being placed is drawn only as the ghost.
    const wasVisible = placed?.visible ?? true;
    if (placed) placed.visible = false;
    ghost.current = { group: null, material: ghostMaterial, set, hitMesh: null };
    view.current = { dirty: true, shown: latest.current.point ?? (placed?.userData.placement as Placement | undefined) ?? null, rotation: latest.current.rotation };
    const toRoot = new Matrix4();
    const raycaster = new Raycaster();
    const element = gl.domElement;
    let dragging: { startX: number; startRotation: number } | null = null;
    let picked: Placement | null = view.current.shown;
    let overSurface = false;

    const cast = (event: PointerEvent): { placement: Placement; mesh: Mesh } | null => {
      const rect = element.getBoundingClientRect();
      const pointer = new Vector2(((event.clientX - rect.left) / rect.width) * 2 - 1, -((event.clientY - rect.top) / rect.height) * 2 + 1);
      raycaster.setFromCamera(pointer, camera);
      root.updateWorldMatrix(true, false);
      raycaster.ray.applyMatrix4(toRoot.copy(root.matrixWorld).invert());
      const hit: Intersection | undefined = castOnSurface(raycaster, set.meshes)[0];
      const placement = hit ? placementFromHit(root, hit, raycaster.ray.direction) : null;
      return placement && hit ? { placement, mesh: hit.object as Mesh } : null;
    };
    const show = (placement: Placement | null, mesh: Mesh | null) => {
      view.current.shown = placement;
      view.current.dirty = true;
      ghost.current.hitMesh = mesh;
      invalidate();
    };
    const setCursor = () => {
      const now = latest.current;
      element.style.cursor = placementCursor({ dragging: dragging !== null, sticker: now.kind === "sticker", rotate: now.interaction === "rotate", overSurface });
    };
    refreshCursor.current = setCursor;

    const onPointerDown = (event: PointerEvent) => {
      if (event.button !== 0) return;
      const now = latest.current;
      if (now.kind === "sticker" && now.interaction === "rotate" && picked) {
        dragging = { startX: event.clientX, startRotation: view.current.rotation };
      } else {
        const hit = cast(event);
        if (!hit) return;
        picked = hit.placement;
        show(picked, hit.mesh);
        dragging = { startX: event.clientX, startRotation: view.current.rotation };
      }
      element.setPointerCapture?.(event.pointerId);
      event.preventDefault();
      setCursor();
    };
    const onPointerMove = (event: PointerEvent) => {
      const now = latest.current;
      if (dragging && now.kind === "sticker" && now.interaction === "rotate") {
        view.current.rotation = dragRotation(dragging.startRotation, event.clientX - dragging.startX, event.shiftKey);
        view.current.dirty = true;
        invalidate();
      } else {
        const hit = cast(event);
        overSurface = hit !== null;
        if (dragging && hit) {
          picked = hit.placement;
          show(picked, hit.mesh);
        } else if (!dragging && now.kind === "sticker") {
          // Without a button the ghost follows the pointer.
          show(hit?.placement ?? picked, hit?.mesh ?? null);
        }
      }
      setCursor();
    };
    const onPointerUp = (event: PointerEvent) => {
      if (!dragging || event.button !== 0) return;
      dragging = null;
      if (element.hasPointerCapture?.(event.pointerId)) element.releasePointerCapture(event.pointerId);
      setCursor();
      if (!picked) return;
      const now = latest.current;
      now.onPick(picked);
      if (now.kind === "sticker") now.onApply(picked, view.current.rotation);
    };
    const onPointerLeave = () => {
      overSurface = false;
      if (!dragging) show(picked, null);
      setCursor();
    };
    // Turning the sticker takes the wheel from the camera's zoom (caught before the canvas sees it).
    const onWheel = (event: WheelEvent) => {
      const now = latest.current;
      if (event.ctrlKey || now.kind !== "sticker" || event.target !== element) return;
      event.preventDefault();
      event.stopPropagation();
      view.current.rotation = wheelRotation(view.current.rotation, event.deltaY, event.shiftKey);
      view.current.dirty = true;
      invalidate();
      now.onApply(picked, view.current.rotation);
    };
    const host = element.parentElement ?? element;
    element.addEventListener("pointerdown", onPointerDown);
    element.addEventListener("pointermove", onPointerMove);
    element.addEventListener("pointerup", onPointerUp);
    element.addEventListener("pointerleave", onPointerLeave);
    host.addEventListener("wheel", onWheel, { capture: true, passive: false });
    setCursor();
    const restore = () => {
      element.removeEventListener("pointerdown", onPointerDown);
      element.removeEventListener("pointermove", onPointerMove);
      element.removeEventListener("pointerup", onPointerUp);
      element.removeEventListener("pointerleave", onPointerLeave);
      host.removeEventListener("wheel", onWheel, { capture: true });
      element.style.cursor = "";
      ring.removeFromParent();
      ring.geometry.dispose();
      (ring.material as MeshBasicMaterial).dispose();
      const made = ghost.current.group;
      if (made) {
        made.removeFromParent();
        made.traverse((node) => (node as Mesh).geometry?.dispose());
      }
      ghostMaterial?.dispose();
      if (placed) placed.visible = wasVisible;
      if (mount && rest) {
        rest.parent?.add(mount);
        mount.position.copy(rest.position);
        mount.quaternion.copy(rest.quaternion);
      }
      set.release();
      refreshCursor.current = () => {};
      ghost.current = { group: null, material: null, set: null, hitMesh: null };
      invalidate();
    };
    return restore;
  }, [root, surface, accessories, kind, slot, camera, gl, invalidate]);

  // M and R switch the tool from the keyboard: the cursor follows at once.
  useEffect(() => refreshCursor.current(), [request.interaction]);

  // The studio's point and rotation win when they change from outside (Reset, a stored placement).
  useEffect(() => {
    view.current.rotation = request.rotation;
    view.current.dirty = true;
    invalidate();
  }, [request.rotation, invalidate]);
  useEffect(() => {
    if (!request.point) return;
    view.current.shown = request.point;
    view.current.dirty = true;
    invalidate();
  }, [request.point, invalidate]);

  // A random-point request mounts a charm at a random default placement (also one made while the
  // accessories were still being built).
  const lastRandom = useRef(0);
  useEffect(() => {
    if (request.randomRequest === lastRandom.current) return;
    lastRandom.current = request.randomRequest;
    const set = ghost.current.set;
    if (!set || latest.current.kind !== "charm") return;
    const placement = defaultPlacement(set, randomFraction());
    view.current.shown = placement;
    view.current.dirty = true;
    latest.current.onPick(placement);
    invalidate();
  }, [request.randomRequest, invalidate]);

  useFrame(() => {
    if (!view.current.dirty) return;
    view.current.dirty = false;
    const { shown, rotation } = view.current;
    const ring = accessories.getObjectByName("Placement marker") as Mesh | undefined;
    if (ring) {
      ring.visible = shown !== null;
      if (shown) {
        const normal = new Vector3(...shown.normal).normalize();
        ring.position.fromArray(shown.point).addScaledVector(normal, 0.007);
        ring.quaternion.copy(new Quaternion().setFromUnitVectors(Z, normal));
      }
    }
    const now = latest.current;
    if (now.kind === "charm") {
      const mount = mountOf(accessories, now.slot);
      if (mount && shown) mountCharm(mount, shown);
      return;
    }
    const { material, set } = ghost.current;
    const previous = ghost.current.group;
    if (previous) {
      previous.removeFromParent();
      previous.traverse((node) => (node as Mesh).geometry?.dispose());
      ghost.current.group = null;
    }
    if (!material || !set || !shown) return;
    const made = placeStickerDecal(set, { rotation, scale: now.scale }, now.slot, shown, material, ghost.current.hitMesh ?? undefined);
    made.name = "Placement ghost";
    accessories.add(made);
    ghost.current.group = made;
  });
  return null;
}
