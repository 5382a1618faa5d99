// What an export is made of: the user's selection, the planned GLB parts and the saved records an
// export reads (loadouts and scenes, as their stores keep them).
import type { AccessoryRecord } from "../accessories/record";
import type { CatalogItem } from "../catalog/items";
import type { Finish } from "../catalog/wear";
import type { AgentLoadout, AnimationChoice } from "../loadouts/loadoutRecord";
import type { SceneDocument } from "../scenes/sceneDocument";
import type { ModelAnswer } from "../../shared/modelCommands";

/** What the user exports: one item, a saved loadout or a scene. */
export type ExportSelection =
  | { item: CatalogItem; finish: Finish; cosmetics?: AccessoryRecord; petAnimation?: string }
  | { loadout: AgentLoadout }
  | { scene: SceneDocument };

export interface GearEntry {
  item: CatalogItem;
  finish: Finish;
  name: string;
  cosmetics: AccessoryRecord;
}

/** The preparation answer of a pet and the clip to export (absent: every clip). */
export interface PetExport {
  manifest: ModelAnswer;
  clip?: string;
}

/** One planned GLB part. */
export interface ExportItem {
  item: CatalogItem;
  name: string;
  combined?: boolean;
  animation?: AnimationChoice;
  weapon?: GearEntry;
  gloves?: GearEntry;
  cosmetics?: AccessoryRecord;
  shoulderPet?: string;
  petCosmetics?: AccessoryRecord;
  finish?: Finish;
  pet?: PetExport;
}

/** The dialog's selection from a favourites card's. */
export function exportSelectionOf(
  chosen: { kind: "item"; item: CatalogItem; finish: Finish; cosmetics?: AccessoryRecord; petAnimation?: string } | { kind: "loadout"; loadout: AgentLoadout } | { kind: "scene"; scene: SceneDocument },
): ExportSelection {
  if (chosen.kind === "loadout") return { loadout: chosen.loadout };
  if (chosen.kind === "scene") return { scene: chosen.scene };
  return { item: chosen.item, finish: chosen.finish, cosmetics: chosen.cosmetics, petAnimation: chosen.petAnimation };
}

export function selectionName(selection: ExportSelection): string {
  if ("scene" in selection) return selection.scene.name;
  if ("loadout" in selection) return selection.loadout.name;
  return selection.item.originalName;
}
