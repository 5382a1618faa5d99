// Builds every accessory of a record onto a model: sticker decals and charms, under one group.
import { Group, Quaternion, Vector3, type Material, type Object3D } from "three";
import { prepareProp, readModelFile, type ServerContext } from "../../shared/modelCommands";
import { parseModel } from "../inspect/parseModel";
import { disposeModel } from "../models/disposeModel";
import { buildFallbackStickerMaterial } from "../stickers/stickerFallback";
import { placeStickerDecal } from "../stickers/stickerDecal";
import { reanchor } from "./anchoring";
import type { Placement } from "./placementRecord";
import { isCharmId, type AccessoryRecord } from "./record";
import { defaultPlacement, surfaceSet, type SurfaceKind, type SurfaceSet } from "./surfaceSet";

export const NO_SURFACE = "This weapon has no surface for accessories.";
export const ASSEMBLY_FAILED = "Could not load one of the weapon accessories.";

const STICKER_FRACTIONS = [0.35, 0.43, 0.51, 0.59, 0.66];
const CHARM_FRACTIONS = [0.5, 0.38, 0.62, 0.26, 0.74];

export interface Assembly {
  group: Group;
  stickerMaterials: Material[];
  /** Fallback texts of stickers drawn with reduced detail. */
  notices: string[];
  release: () => void;
}

/** A stored placement moved with its anchor, else as stored, else the default at t. */
function placementOf(set: SurfaceSet, placement: Placement | undefined, fraction: number): Placement {
  if (placement) return reanchor(set.root, placement) ?? placement;
  return defaultPlacement(set, fraction);
}

async function loadCharm(source: ServerContext, id: string): Promise<Object3D> {
  if (!isCharmId(id)) throw new Error(ASSEMBLY_FAILED);
  const result = await prepareProp(source, id);
  const model = typeof result.model === "string" ? result.model : "model";
  const gltf = await parseModel(await readModelFile(result.key, model));
  return gltf.scene;
}

export async function assembleAccessories(root: Object3D, record: AccessoryRecord, source: ServerContext, names: ReadonlyMap<string, string>, kind: SurfaceKind = "weapon"): Promise<Assembly> {
  const set = surfaceSet(root, kind);
  const group = new Group();
  group.name = "Weapon accessories";
  group.userData.studioAccessory = true;
  const materials: Material[] = [];
  const notices: string[] = [];
  const release = () => {
    group.removeFromParent();
    disposeModel(group);
    for (const material of materials) {
      for (const value of Object.values(material)) if (value && (value as { isTexture?: boolean }).isTexture) (value as { dispose: () => void }).dispose();
      material.dispose();
    }
  };
  try {
    if (set.meshes.length === 0 || set.box.isEmpty()) throw new Error(NO_SURFACE);
    for (const [slot, sticker] of record.stickers.slice(0, 5).entries()) {
      if (!sticker) continue;
      const material = await buildFallbackStickerMaterial(sticker.id, names.get(sticker.id));
      materials.push(material);
      notices.push(material.userData.nativeStickerError as string);
      const decal = placeStickerDecal(set, sticker, slot, placementOf(set, sticker.placement, STICKER_FRACTIONS[slot]), material);
      decal.userData.nativeStickerError = material.userData.nativeStickerError;
      group.add(decal);
    }
    for (const [slot, charm] of record.charms.slice(0, 5).entries()) {
      if (!charm) continue;
      const model = await loadCharm(source, charm.id);
      const placement = placementOf(set, charm.placement, CHARM_FRACTIONS[slot]);
      const mount = new Group();
      mount.name = `Charm mount ${slot + 1}`;
      mount.userData.frostMount = { surface: kind, slot };
      mount.position.fromArray(placement.point);
      mount.quaternion.copy(new Quaternion().setFromUnitVectors(new Vector3(0, 1, 0), new Vector3(...placement.normal).normalize()));
      mount.scale.setScalar(charm.scale ?? 1);
      mount.add(model);
      group.add(mount);
    }
    root.add(group);
    return { group, stickerMaterials: materials, notices, release };
  } catch (error) {
    release();
    throw error;
  } finally {
    set.release();
  }
}
