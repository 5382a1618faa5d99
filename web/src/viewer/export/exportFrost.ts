// Hoarfrost on an export part: the model's frost records patched into its materials once, so that
// the material bake renders them; the patches are undone with the prepared model.
import type { MeshStandardMaterial, Object3D } from "three";
import type { AccessoryRecord } from "../../model/accessories/record";
import type { FrostSurface } from "../../model/frost/frostRecord";
import { FrostMaterials } from "../frost/frostShader";
import { collectFrostSurfaces, type FrostMode } from "../frost/frostSurfaces";

export type FrostRecords = Partial<Record<FrostSurface, AccessoryRecord>>;

export interface ExportFrost {
  materials: MeshStandardMaterial[];
  release: () => void;
}

/** Patches every material with enabled frost; none when no surface has frost. */
export function applyExportFrost(model: Object3D, mode: FrostMode, records: FrostRecords): ExportFrost | null {
  model.updateMatrixWorld(true);
  const entries = collectFrostSurfaces(model, mode, records);
  if (entries.length === 0) return null;
  const frost = new FrostMaterials();
  frost.sync(entries);
  return { materials: frost.materials, release: () => frost.release() };
}

/** The frost surface of a plain item: pets, gloves, weapons, anything else. */
export function itemFrostSurface(category: string | undefined, hasModel: boolean): FrostSurface {
  if (category === "pets") return "pet";
  if (category === "gloves") return "gloves";
  return hasModel ? "weapon" : "item";
}
