// The first-person rig's parts, its clips by name and its camera's field of view.
import type { AnimationClip, Material, Mesh, Object3D } from "three";

const WEAPON_ANCESTOR = /^velmora[_ .-]?weapon/i;
const GLOVE_ANCESTOR = /^velmora[_ .-]?glove/i;
const WEAPON_NAME = /\b(?:weapon|wpn)[_.-]/i;
const GLOVE_NAME = /\b(?:glove|handwear)[_.-]/i;
export const BARE_ARM = /\b(?:bare[_ .-]?arm|arm[_ .-]?skin)(?:[^a-z]|$)/i;

const materialsOf = (mesh: Mesh): Material[] => (Array.isArray(mesh.material) ? mesh.material : [mesh.material]);

/** "weapon", "gloves" or null: by a marked ancestor, else by the mesh and material names. */
export function rigPartOf(mesh: Mesh): "weapon" | "gloves" | null {
  for (let node: Object3D | null = mesh; node; node = node.parent) {
    if (GLOVE_ANCESTOR.test(node.name)) return "gloves";
    if (WEAPON_ANCESTOR.test(node.name)) return "weapon";
  }
  const names = materialsOf(mesh).map((material) => `${mesh.name} ${material?.name ?? ""}`);
  if (names.some((name) => GLOVE_NAME.test(name))) return "gloves";
  if (names.some((name) => WEAPON_NAME.test(name))) return "weapon";
  return null;
}

export const isWeaponMesh = (mesh: Mesh) => rigPartOf(mesh) === "weapon";
export const isGloveMesh = (mesh: Mesh, material: Material) => rigPartOf(mesh) === "gloves" && !BARE_ARM.test(material.name);

/** The clip named by the answer, else the first whose name matches. */
export function pickClip(animations: readonly AnimationClip[], name: unknown, fallback: RegExp): AnimationClip | undefined {
  return (typeof name === "string" ? animations.find((clip) => clip.name === name) : undefined) ?? animations.find((clip) => fallback.test(clip.name));
}

/** Vertical field of view in degrees: the preferred one, else the rig's, else 41°, widened on narrow views. */
export function firstPersonFov(aspect: number, rigFov: number | undefined, preferred?: number): number {
  const base = preferred ?? rigFov ?? 41;
  return Math.min(115, base * Math.max(1, 1.14 / Math.max(aspect, 1e-6)));
}

/** The zoom factor kept within 0.75 … 1.65. */
export const clampZoom = (factor: number) => Math.min(1.65, Math.max(0.75, factor));

/** A wheel step: line-mode deltas count 16 times. */
export const wheelZoom = (factor: number, deltaY: number, lineMode: boolean) => clampZoom(factor * Math.exp(-deltaY * (lineMode ? 16 : 1) * 0.0013));
