// Builds every accessory of a record onto a model: sticker decals and charms, under one group.
import { Group, Quaternion, Vector3, type Material, type Mesh, type MeshStandardMaterial, type Object3D, type SkinnedMesh } from "three";
import { prepareProp, readModelFile, type ServerContext } from "../../shared/modelCommands";
import { parseModel } from "../inspect/parseModel";
import { disposeModel } from "../models/disposeModel";
import { buildStickerMaterial } from "../stickers/stickerMaterial";
import { buildCharmMount } from "../charms/charmMount";
import { prepareCharmLiquid } from "../charms/charmLiquid";
import { charmShape } from "../charms/charmShape";
import { CharmSwing } from "../charms/charmSwing";
import { buildTriangleCollider } from "../charms/triangleCollider";
import { handColliders } from "../charms/handColliders";
import { loadCounterModule } from "../counters/counterModule";
import { carriesKnifeModule, counterPlacement, type BodyVariant } from "../counters/counterPlacement";
import { buildNameTag } from "../counters/nameTag";
import { stickerOrientation } from "../stickers/stickerBake";
import { placeStickerDecal } from "../stickers/stickerDecal";
import type { Placement } from "../../model/accessories/placementRecord";
import { isCharmId, type AccessoryRecord } from "../../model/accessories/record";
import { resolvePlacement } from "./resolvePlacement";
import { boneAttachment, nearestMesh, poseSkeleton, surfaceAttachment, type Follower } from "./surfaceFollow";
import { defaultPlacement, surfaceSet, type SurfaceKind, type SurfaceSet } from "./surfaceSet";
import { hasWeaponBones, weaponBindingSet } from "./weaponBindingSet";

export const NO_SURFACE = "This weapon has no surface for accessories.";
export const ASSEMBLY_FAILED = "Could not load one of the weapon accessories.";

const STICKER_FRACTIONS = [0.35, 0.43, 0.51, 0.59, 0.66];
const CHARM_FRACTIONS = [0.5, 0.38, 0.62, 0.26, 0.74];

export interface Assembly {
  group: Group;
  stickerMaterials: Material[];
  /** One per charm, updated every frame. */
  swings: CharmSwing[];
  /** The charm models, whose liquids are updated every frame. */
  charmModels: Object3D[];
  /** Fallback texts of stickers drawn with reduced detail. */
  notices: string[];
  /** The groups that follow the surface or a weapon bone. */
  anchors: Group[];
  /** Moves the following groups to the surface's current pose; true when any moved. */
  sync: () => boolean;
  /** Where a name tag goes (weapons), so that a new text replaces the plate without a rebuild. */
  nameTag: NameTagFrame | null;
  release: () => void;
}

interface Placed {
  placement: Placement;
  /** The mesh of the binding set the placement was found on. */
  boundMesh?: Mesh;
}

/**
 * Where an accessory goes: a stored placement found again on the surface (an anchorless one on
 * the weapon's bones first), else kept as stored; without one, the default at t.
 */
function placementOf(set: SurfaceSet, bound: SurfaceSet | null, placement: Placement | undefined, fraction: number): Placed {
  if (!placement) return { placement: defaultPlacement(set, fraction) };
  if (!placement.surface && bound && bound.meshes.length > 0) {
    const found = resolvePlacement(bound, placement);
    if (found) return { placement: found.placement, boundMesh: found.mesh };
  }
  return { placement: resolvePlacement(set, placement)?.placement ?? placement };
}

async function loadCharm(source: ServerContext, id: string): Promise<Object3D> {
  if (!isCharmId(id)) throw new Error(ASSEMBLY_FAILED);
  const result = await prepareProp(source, id);
  const model = typeof result.model === "string" ? result.model : "model";
  const gltf = await parseModel(await readModelFile(result.key, model));
  prepareCharmLiquid(gltf.scene);
  return gltf.scene;
}

/** Legacy weapon bodies carry their counter and name tag elsewhere. */
function bodyVariant(set: SurfaceSet): BodyVariant {
  const legacy = set.meshes.some((mesh) => /body_legacy/i.test((mesh.userData.surfaceSource as Object3D | undefined)?.name ?? mesh.name));
  return legacy ? "legacy" : "modern";
}

/** Where a name tag sits on the surface; it does not depend on the text. */
export interface NameTagFrame {
  position: Vector3;
  quaternion: Quaternion;
  scale: number;
}

function nameTagFrame(set: SurfaceSet, definition: number | undefined): NameTagFrame {
  const scale = Math.min(0.046, 0.11 * set.span);
  const at = definition !== undefined ? counterPlacement(definition, bodyVariant(set), "nametag") : null;
  if (at) {
    const quaternion = at.rotation.clone().multiply(new Quaternion().setFromAxisAngle(new Vector3(0, 1, 0), Math.PI / 2));
    return { position: at.position.clone(), quaternion, scale };
  }
  const placement = defaultPlacement(set, 0.32);
  const normal = new Vector3(...placement.normal).normalize();
  return { position: new Vector3().fromArray(placement.point).addScaledVector(normal, 0.012 * set.span), quaternion: stickerOrientation(placement, 0), scale };
}

/** The name tag plate with `text`, placed at `frame`. */
export function placeNameTag(frame: NameTagFrame, text: string): Object3D {
  const tag = buildNameTag(text);
  tag.scale.setScalar(frame.scale);
  tag.position.copy(frame.position);
  tag.quaternion.copy(frame.quaternion);
  return tag;
}

export async function assembleAccessories(root: Object3D, record: AccessoryRecord, source: ServerContext, names: ReadonlyMap<string, string>,
  kind: SurfaceKind = "weapon",
  definition?: number,
  /** The whole model whose hands and arms the charms bump into (agents). */
  modelRoot?: Object3D,
): Promise<Assembly> {
  const set = surfaceSet(root, kind);
  // Without weapon bones the binding set would only repeat the surface set's static meshes.
  const bound = kind === "weapon" && hasWeaponBones(root) ? weaponBindingSet(root) : null;
  const group = new Group();
  group.name = "Weapon accessories";
  group.userData.studioAccessory = true;
  const materials: Material[] = [];
  const notices: string[] = [];
  const models: Object3D[] = [];
  const swings: CharmSwing[] = [];
  const followers: Follower[] = [];
  // An anchored placement follows its triangle; otherwise a split skinned weapon's bone; else nothing.
  const attach = (object: Object3D, { placement, boundMesh }: Placed): Object3D => {
    const follower =
      (placement.surface ? surfaceAttachment(root, placement.surface) : null) ??
      (bound && bound.splitBindings.size > 0 ? boneFollower(root, bound, boundMesh, placement) : null);
    if (!follower) {
      group.add(object);
      return group;
    }
    followers.push(follower);
    follower.group.add(object);
    group.add(follower.group);
    return follower.group;
  };
  const sync = () => {
    const skinned = new Set<SkinnedMesh>();
    for (const follower of followers) if (follower.skinned) skinned.add(follower.skinned);
    for (const mesh of skinned) poseSkeleton(mesh);
    let moved = false;
    for (const follower of followers) moved = follower.sync() || moved;
    return moved;
  };
  const release = () => {
    group.removeFromParent();
    disposeModel(group);
    for (const model of models) if (!model.parent) disposeModel(model);
    for (const material of materials) {
      for (const value of Object.values(material)) if (value && (value as { isTexture?: boolean }).isTexture) (value as { dispose: () => void }).dispose();
      material.dispose();
    }
  };
  try {
    if (set.meshes.length === 0 || set.box.isEmpty()) throw new Error(NO_SURFACE);
    // Every material and charm model is asked for at once; the pieces are placed in slot order.
    const stickers = record.stickers.slice(0, 5);
    const charms = record.charms.slice(0, 5);
    const stickerJobs = stickers.map((sticker) =>
      sticker ? buildStickerMaterial(sticker, names.get(sticker.id), source).then((material) => (materials.push(material), material)) : null,
    );
    const charmJobs = charms.map((charm) => (charm ? loadCharm(source, charm.id).then((model) => (models.push(model), model)) : null));
    const counterAt = record.statTrak !== undefined && definition !== undefined ? counterPlacement(definition, bodyVariant(set), "stattrak") : null;
    const counterJob = counterAt ? loadCounterModule(record.statTrak ?? 0, carriesKnifeModule(definition ?? 0)).then((model) => (models.push(model), model)) : null;
    const settled = await Promise.allSettled([...stickerJobs, ...charmJobs, counterJob].filter((job) => job !== null));
    const failed = settled.find((result): result is PromiseRejectedResult => result.status === "rejected");
    if (failed) throw failed.reason;
    for (const [slot, sticker] of stickers.entries()) {
      if (!sticker) continue;
      const material = await (stickerJobs[slot] as Promise<MeshStandardMaterial>);
      if (typeof material.userData.nativeStickerError === "string") notices.push(material.userData.nativeStickerError);
      const placed = placementOf(set, bound, sticker.placement, STICKER_FRACTIONS[slot]);
      const decal = placeStickerDecal(set, sticker, slot, placed.placement, material);
      decal.userData.nativeStickerError = material.userData.nativeStickerError;
      decal.userData.stickerMaterial = material;
      attach(decal, placed);
    }
    const hands = charms.some(Boolean) && modelRoot ? handColliders(modelRoot) : [];
    // The surface the charms hang from, built once in the root's frame.
    const surface = charms.some(Boolean) ? buildTriangleCollider(set.meshes, root, true) : null;
    for (const [slot, charm] of charms.entries()) {
      if (!charm) continue;
      const model = await (charmJobs[slot] as Promise<Object3D>);
      const placed = placementOf(set, bound, charm.placement, CHARM_FRACTIONS[slot]);
      const { placement } = placed;
      const mount = buildCharmMount({ slot, surface: kind, placement, model, name: names.get(charm.id) ?? charm.id, scale: charm.scale });
      const holder = attach(mount, placed);
      // Each charm meets that surface in its attachment's frame (the root's frame at build time),
      // so that the surface moves along with the attachment.
      const collider = surface && holder !== group ? { ...surface, space: holder } : surface;
      const swinging = mount.children[1];
      swings.push(new CharmSwing(swinging, { collider, colliders: hands, shape: charmShape(swinging), surfaceNormal: new Vector3(...placement.normal).normalize() }));
    }
    if (counterAt && counterJob) {
      const counter = await counterJob;
      counter.position.copy(counterAt.position);
      counter.quaternion.copy(counterAt.rotation);
      group.add(counter);
    }
    const tag = record.nameTag?.trim();
    const tagFrame = kind === "weapon" || tag ? nameTagFrame(set, definition) : null;
    if (tag && tagFrame) group.add(placeNameTag(tagFrame, tag));
    root.add(group);
    sync();
    return {
      group, stickerMaterials: materials, swings, charmModels: models.filter((model) => model.name !== "StatTrak"), notices,
      anchors: followers.map((follower) => follower.group), sync, nameTag: tagFrame, release,
    };
  } catch (error) {
    release();
    throw error;
  } finally {
    set.release();
    bound?.release();
  }
}

/** A follower of the weapon bone under the placement: the given split mesh's, else the nearest one's. */
function boneFollower(root: Object3D, bound: SurfaceSet, mesh: Mesh | undefined, placement: Placement): Follower | null {
  const split = mesh && bound.splitBindings.has(mesh) ? mesh : nearestMesh([...bound.splitBindings.keys()], placement.point);
  const binding = split ? bound.splitBindings.get(split) : undefined;
  return binding ? boneAttachment(root, binding) : null;
}
