// Scene component: a left click on the model with the frost brush stamps frost at the hit's UV,
// or, when picking an origin, reports where on the model freezing starts.
import { useThree } from "@react-three/fiber";
import { useEffect, useRef } from "react";
import { Box3, Raycaster, Vector2, type Material, type Mesh, type Object3D } from "three";
import type { FrostStroke } from "./frostSettings";
import type { FrostTarget } from "./frostRecord";

export interface FrostBrushState {
  target: FrostTarget;
  radius: number;
  erase: boolean;
  pickOrigin?: boolean;
}

export type FrostStrokeHandler = (target: FrostTarget, stroke: FrostStroke | { origin: [number, number, number] }) => void;

/** A material's key for stamps: lower case, without a trailing ".NNN", at most 160 characters. */
export function frostMaterialKey(name: string): string {
  return name.toLowerCase().replace(/\.\d{3}$/, "").slice(0, 160);
}

/** The charm slot a mesh belongs to, null for the surface itself, undefined under other accessories. */
function slotOf(mesh: Object3D, root: Object3D): number | null | undefined {
  for (let at: Object3D | null = mesh; at && at !== root; at = at.parent) {
    const mount = at.userData.frostMount as { slot?: number } | undefined;
    if (mount) return mount.slot ?? null;
    if (at.userData.studioAccessory) return undefined;
  }
  return null;
}

const materialOf = (mesh: Mesh, group: number | undefined): Material | undefined =>
  Array.isArray(mesh.material) ? mesh.material[group ?? 0] : mesh.material;

export function FrostBrush({ model, brush, onStroke }: { model: Object3D; brush: FrostBrushState; onStroke: FrostStrokeHandler }) {
  const { camera, gl } = useThree();
  const latest = useRef({ brush, onStroke });
  latest.current = { brush, onStroke };

  useEffect(() => {
    const element = gl.domElement;
    const raycaster = new Raycaster();
    const onPointerDown = (event: PointerEvent) => {
      if (event.button !== 0) return;
      const rect = element.getBoundingClientRect();
      const pointer = new Vector2(((event.clientX - rect.left) / rect.width) * 2 - 1, -((event.clientY - rect.top) / rect.height) * 2 + 1);
      raycaster.setFromCamera(pointer, camera);
      const { brush: current, onStroke: report } = latest.current;
      for (const hit of raycaster.intersectObject(model, true)) {
        const mesh = hit.object as Mesh;
        const material = materialOf(mesh, hit.face?.materialIndex);
        if (!mesh.isMesh || !mesh.visible || !material?.visible || material.name === "sticker_gaps") continue;
        const slot = slotOf(mesh, model);
        const ours = slot !== undefined && (slot === null ? current.target.slot === undefined : slot === current.target.slot);
        // A transparent material of another target is looked through; anything else blocks.
        if (!ours) {
          if (material.transparent) continue;
          return;
        }
        event.preventDefault();
        event.stopPropagation();
        if (current.pickOrigin) {
          const box = new Box3().setFromObject(model);
          const size = box.getSize(hit.point.clone());
          const local = hit.point.clone().sub(box.min);
          const unit = (value: number, extent: number) => Math.min(1, Math.max(0, extent > 0 ? value / extent : 0.5));
          report(current.target, { origin: [unit(local.x, size.x), unit(local.y, size.y), unit(local.z, size.z)] });
        } else if (hit.uv) {
          report(current.target, { surface: frostMaterialKey(material.name), u: Math.round(hit.uv.x * 1e4) / 1e4, v: Math.round(hit.uv.y * 1e4) / 1e4, radius: current.radius, erase: current.erase });
        }
        return;
      }
    };
    element.addEventListener("pointerdown", onPointerDown, { capture: true });
    element.classList.add("frost-brush-cursor");
    return () => {
      element.removeEventListener("pointerdown", onPointerDown, { capture: true });
      element.classList.remove("frost-brush-cursor");
    };
  }, [camera, gl, model]);
  return null;
}
