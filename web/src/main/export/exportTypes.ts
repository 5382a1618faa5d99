// What an export is made of: the user's selection, the planned GLB parts and the saved records an
// export reads (loadouts and scenes, as their stores keep them).
import type { AccessoryRecord } from "../../viewer/accessories/record";
import type { CatalogItem } from "../catalog/items";
import type { Finish } from "../catalog/wear";

export interface AnimationChoice {
  source: "library" | "preset";
  clip: string;
  label: string;
  loop: boolean;
  equipment?: unknown;
}

export const DEFAULT_ANIMATION: Readonly<AnimationChoice> = Object.freeze({ source: "preset", clip: "idle", label: "Idle", loop: true });

export interface LoadoutItem {
  itemId: string;
  name: string;
  finish: Finish;
  cosmetics?: unknown;
}

export interface AgentLoadout {
  id: string;
  name: string;
  color?: string;
  agentId: string;
  agentName: string;
  weapon: LoadoutItem | null;
  gloves: LoadoutItem | null;
  animation: AnimationChoice;
  shoulderPet?: string;
  agentCosmetics?: unknown;
  petCosmetics?: unknown;
}

export interface SceneClip {
  id: string;
  animation: AnimationChoice;
  start: number;
  trim: number;
  length: number;
  speed: number;
  loop: boolean;
  blend: number;
  loopFrom?: number;
}

export interface SceneActor {
  id: string;
  loadout: AgentLoadout;
  position: [number, number, number];
  rotation: [number, number, number];
  scale?: [number, number, number];
  clips?: SceneClip[];
}

export interface SceneDocument {
  version: number;
  id: string;
  name: string;
  duration: number;
  actors: SceneActor[];
}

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
  manifest: Record<string, unknown> & { key: string; animations?: Record<string, string> };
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

const CONTROL = /[\u0000-\u001f]/;
const isText = (value: unknown, limit: number) => typeof value === "string" && value.trim() !== "" && value.length <= limit && !CONTROL.test(value);

/** The outer shape of a scene document; the scene store checks every field when it reads one. */
export function isValidScene(scene: unknown): scene is SceneDocument {
  if (!scene || typeof scene !== "object") return false;
  const record = scene as Partial<SceneDocument>;
  if (record.version !== 1 && record.version !== 2) return false;
  if (!isText(record.id, 101) || !isText(record.name, 120)) return false;
  if (typeof record.duration !== "number" || !(record.duration >= 0.1 && record.duration <= 120)) return false;
  if (!Array.isArray(record.actors) || record.actors.length > 6) return false;
  const ids = new Set<string>();
  for (const actor of record.actors) {
    if (!actor || typeof actor !== "object" || !isText(actor.id, 101) || ids.has(actor.id)) return false;
    if (!actor.loadout || typeof actor.loadout !== "object") return false;
    ids.add(actor.id);
  }
  return true;
}

type FirstClipTiming = Partial<Pick<SceneClip, "start" | "trim" | "length" | "speed" | "loop">>;

/** The clips an actor plays: its own list, or (older documents) the loadout animation on its timing. */
export function actorClips(actor: SceneActor): SceneClip[] {
  if (Array.isArray(actor.clips)) return actor.clips;
  const timing = actor as SceneActor & FirstClipTiming;
  if (typeof timing.length !== "number") return [];
  return [{
    id: `${actor.id}:first`, animation: actor.loadout.animation, start: timing.start ?? 0, trim: timing.trim ?? 0, length: timing.length,
    speed: timing.speed ?? 1, loop: timing.loop ?? actor.loadout.animation.loop, blend: 0,
  }];
}
