// Which frost settings each mesh material of a model wears, and the rest-space frames that map each
// frost target into the unit cube for the freeze mask.
import { Box3, Matrix4, Vector3, type Material, type Mesh, type MeshStandardMaterial, type Object3D, type SkinnedMesh } from "three";
import type { AccessoryRecord } from "../../model/accessories/record";
import { frostOf, type FrostSurface, type FrostTarget } from "../../model/frost/frostRecord";
import type { FrostSettings } from "../../model/frost/frostSettings";

export type FrostMode = { mode: "item"; surface: FrostSurface } | { mode: "agent" } | { mode: "hands" };

export interface MaskFrame {
  matrix: Matrix4;
  aspect: Vector3;
  axis: number;
}

export interface FrostEntry {
  mesh: Mesh;
  material: MeshStandardMaterial;
  target: FrostTarget;
  key: string;
  settings: FrostSettings;
  maskFrame: MaskFrame;
}

const WEAPON_NODE = /^velmora[_ .-]?weapon/i;
const GLOVE_NODE = /^velmora[_ .-]?glove/i;
const NEVER = /(?:^|[^a-z])(?:iris|eyeball|eye|eyelash|cornea|scopeglass|lens)(?:[^a-z]|$)/i;
const SCOPE = /^shared_scope(?:[._]|$)/i;
const GLOVE_WORD = /(?:^|\b|_)(?:glove|handwear)[_.-]/i;
const WEAPON_WORD = /(?:^|\b|_)(?:weapon|wpn)[_.-]/i;
const BARE_ARM = /bare[_. -]?arm|arm[_. -]?skin/i;

/** A material's key for stamps: lower case, without a trailing ".NNN", at most 160 characters. */
export function frostMaterialKey(name: string): string {
  return name.toLowerCase().replace(/\.\d{3}$/, "").slice(0, 160);
}

/** Step 1: the walk up from the mesh; undefined when nothing on the way decides. */
function walkTarget(mesh: Mesh, root: Object3D): FrostTarget | null | undefined {
  for (let at: Object3D | null = mesh; at && at !== root; at = at.parent) {
    const mount = at.userData.frostMount as FrostTarget | undefined;
    if (mount) return { surface: mount.surface, slot: mount.slot };
    if (at.userData.studioAccessory) return null;
    const { name } = at;
    if (WEAPON_NODE.test(name)) return { surface: "weapon" };
    if (GLOVE_NODE.test(name)) return { surface: "gloves" };
    if (name === "Shoulder pet") return { surface: "pet" };
  }
  return undefined;
}

export function frostExcluded(material: Material): boolean {
  return material.name === "sticker_gaps" || NEVER.test(material.name) || SCOPE.test(material.name);
}

export function frostTarget(mesh: Mesh, material: Material, root: Object3D, mode: FrostMode): FrostTarget | null {
  if (frostExcluded(material)) return null;
  const walked = walkTarget(mesh, root);
  if (walked !== undefined) return walked;
  if (mode.mode === "item") return { surface: mode.surface };
  const text = `${mesh.name} ${material.name}`;
  if (GLOVE_WORD.test(text)) {
    if (BARE_ARM.test(material.name)) return mode.mode === "agent" ? { surface: "agent" } : null;
    return { surface: "gloves" };
  }
  if (mode.mode === "hands" && WEAPON_WORD.test(text)) return { surface: "weapon" };
  return mode.mode === "agent" ? { surface: "agent" } : null;
}

const sameTarget = (a: FrostTarget, b: FrostTarget) => a.surface === b.surface && a.slot === b.slot;
const STOP = (node: Object3D) =>
  (node as { isBone?: boolean }).isBone === true || node.userData.studioAccessory || node.name === "Shoulder pet" || WEAPON_NODE.test(node.name) || GLOVE_NODE.test(node.name);

/** A mesh's rest matrix: its bind matrix when skinned, else its local matrices up to a stopping node. */
function restMatrix(mesh: Mesh, root: Object3D): Matrix4 {
  const skinned = mesh as SkinnedMesh;
  if (skinned.isSkinnedMesh) return skinned.bindMatrix.clone();
  const matrix = new Matrix4();
  for (let at: Object3D | null = mesh; at && at !== root; at = at.parent) {
    at.updateMatrix();
    matrix.premultiply(at.matrix);
    if (at !== mesh && STOP(at)) break;
  }
  return matrix;
}

export function maskFrames(meshes: { mesh: Mesh; target: FrostTarget }[], root: Object3D): Map<Mesh, MaskFrame> {
  const groups: { target: FrostTarget; members: { mesh: Mesh; rest: Matrix4 }[] }[] = [];
  for (const { mesh, target } of meshes) {
    let group = groups.find((entry) => sameTarget(entry.target, target));
    if (!group) groups.push((group = { target, members: [] }));
    if (!group.members.some((member) => member.mesh === mesh)) group.members.push({ mesh, rest: restMatrix(mesh, root) });
  }
  const frames = new Map<Mesh, MaskFrame>();
  for (const group of groups) {
    const box = new Box3();
    for (const { mesh, rest } of group.members) {
      if (!mesh.geometry.boundingBox) mesh.geometry.computeBoundingBox();
      box.union(mesh.geometry.boundingBox!.clone().applyMatrix4(rest));
    }
    const size = box.getSize(new Vector3()).max(new Vector3(1e-5, 1e-5, 1e-5));
    const largest = Math.max(size.x, size.y, size.z);
    const axis = group.target.surface === "agent" ? 1 : size.x >= size.y && size.x >= size.z ? 0 : size.y >= size.z ? 1 : 2;
    const toUnit = new Matrix4().makeScale(1 / size.x, 1 / size.y, 1 / size.z).multiply(new Matrix4().makeTranslation(-box.min.x, -box.min.y, -box.min.z));
    for (const { mesh, rest } of group.members) frames.set(mesh, { matrix: toUnit.clone().multiply(rest), aspect: size.clone().divideScalar(largest), axis });
  }
  return frames;
}

// Frames are kept per root while the list of (mesh, geometry, target) stays the same.
const frameCache = new WeakMap<Object3D, { signature: string; frames: Map<Mesh, MaskFrame> }>();

const materialsOf = (mesh: Mesh): Material[] => (Array.isArray(mesh.material) ? mesh.material : [mesh.material]).filter(Boolean);

interface Targeted {
  mesh: Mesh;
  material: MeshStandardMaterial;
  target: FrostTarget;
}

/** Every visible standard material of a visible mesh with UVs, with the target it frosts as. */
function targetedMaterials(root: Object3D, mode: FrostMode): Targeted[] {
  const targeted: Targeted[] = [];
  root.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh || !mesh.visible || !mesh.geometry.getAttribute("uv")) return;
    for (let at: Object3D | null = mesh; at && at !== root; at = at.parent) if (!at.visible) return;
    for (const material of materialsOf(mesh)) {
      if (!material.visible || !(material as MeshStandardMaterial).isMeshStandardMaterial) continue;
      const target = frostTarget(mesh, material, root, mode);
      if (target) targeted.push({ mesh, material: material as MeshStandardMaterial, target });
    }
  });
  return targeted;
}

function cachedFrames(root: Object3D, targeted: readonly Targeted[]): Map<Mesh, MaskFrame> {
  const signature = targeted.map(({ mesh, target }) => `${mesh.uuid}:${mesh.geometry.uuid}:${target.surface}:${target.slot ?? ""}`).join("|");
  let cached = frameCache.get(root);
  if (!cached || cached.signature !== signature) {
    cached = { signature, frames: maskFrames([...targeted], root) };
    frameCache.set(root, cached);
  }
  return cached.frames;
}

export function collectFrostSurfaces(root: Object3D, mode: FrostMode, records: Partial<Record<FrostSurface, AccessoryRecord>>): FrostEntry[] {
  const targeted = targetedMaterials(root, mode);
  const frames = cachedFrames(root, targeted);
  const entries: FrostEntry[] = [];
  for (const { mesh, material, target } of targeted) {
    const record = records[target.surface];
    const settings = record ? frostOf(record, target.slot) : undefined;
    if (settings?.enabled) entries.push({ mesh, material, target, settings, key: frostMaterialKey(material.name), maskFrame: frames.get(mesh)! });
  }
  return entries;
}

/** The freeze-mask frame of one mesh of the model, for picking where freezing starts. */
export function frostMaskFrame(root: Object3D, mode: FrostMode, mesh: Mesh): MaskFrame | undefined {
  return cachedFrames(root, targetedMaterials(root, mode)).get(mesh);
}
