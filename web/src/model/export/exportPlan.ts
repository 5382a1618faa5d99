// The plan of an export: which GLB parts the page builds, and the file list the back end gets.
import { pickText, type FileRequest, type Language } from "../../shared";
import { normalizeAccessoryRecord } from "../accessories/record";
import type { CatalogItem } from "../catalog/items";
import { idKind, isNativeSticker } from "../catalog/itemKind";
import { C4_ITEM_ID, DEFAULT_ANIMATION, type AgentLoadout, type LoadoutItem } from "../loadouts/loadoutRecord";
import { actorClips, type SceneDocument } from "../scenes/sceneDocument";
import type { ExportItem, ExportSelection, GearEntry, PetExport } from "./exportTypes";

export const C4_ID = C4_ITEM_ID;
import { C4_ITEM } from "../animations/idleClips";

export { C4_ITEM };

export type ExportCatalogue = ReadonlyMap<string, CatalogItem>;

const hasPaintIndexes = (item: CatalogItem) => item.defindex !== undefined && item.paintindex !== undefined;
const isAgent = (item: CatalogItem) => idKind(item.id) === "agent";

/** Definition and paint indexes, a local prop, or a native sticker. */
export function hasExportModel(item: CatalogItem): boolean {
  return hasPaintIndexes(item) || item.localProp === true || isNativeSticker(item);
}

function gearEntry(gear: LoadoutItem, catalogue: ExportCatalogue, language: Language): GearEntry {
  const item = gear.itemId === C4_ID ? C4_ITEM : catalogue.get(gear.itemId);
  if (!item || !hasPaintIndexes(item)) {
    throw new Error(pickText(`Модель «${gear.name}» недоступна.`, `The model for “${gear.name}” is unavailable.`, language));
  }
  return { item, finish: { ...gear.finish }, name: gear.name, cosmetics: normalizeAccessoryRecord(gear.cosmetics) };
}

function loadoutItems(loadout: AgentLoadout, catalogue: ExportCatalogue, language: Language): ExportItem[] {
  const agent = catalogue.get(loadout.agentId);
  if (!agent || !isAgent(agent) || agent.localProp !== true) {
    throw new Error(pickText("Модель сохранённого агента недоступна.", "The saved agent model is unavailable.", language));
  }
  const weapon = loadout.weapon ? gearEntry(loadout.weapon, catalogue, language) : undefined;
  const gloves = loadout.gloves ? gearEntry(loadout.gloves, catalogue, language) : undefined;
  const cosmetics = normalizeAccessoryRecord(loadout.agentCosmetics);
  const combined: ExportItem = {
    item: agent, name: loadout.name, combined: true, animation: loadout.animation, weapon, gloves, cosmetics,
    shoulderPet: loadout.shoulderPet || undefined, petCosmetics: normalizeAccessoryRecord(loadout.petCosmetics),
  };
  const entries: ExportItem[] = [combined, { item: agent, name: loadout.agentName, animation: loadout.animation, cosmetics }];
  if (weapon) entries.push({ item: weapon.item, name: weapon.name, finish: weapon.finish, cosmetics: weapon.cosmetics });
  if (gloves) entries.push({ item: gloves.item, name: gloves.name, finish: gloves.finish, cosmetics: gloves.cosmetics });
  return entries;
}

export function planExportItems(selection: ExportSelection, catalogue: ExportCatalogue, language: Language, pet?: PetExport): ExportItem[] {
  if ("scene" in selection) {
    return selection.scene.actors.map((actor) => ({ ...loadoutItems(actor.loadout, catalogue, language)[0], name: actor.loadout.name, combined: false }));
  }
  if ("loadout" in selection) return loadoutItems(selection.loadout, catalogue, language);
  const { item, finish, cosmetics } = selection;
  if (!hasExportModel(item)) throw new Error(pickText("Для предмета нет 3D-модели.", "This item has no 3D model.", language));
  const entry: ExportItem = { item, name: item.originalName, finish, cosmetics };
  if (isAgent(item)) entry.animation = { ...DEFAULT_ANIMATION };
  if (pet) entry.pet = pet;
  return [entry];
}

const petHasClips = (pet: PetExport | undefined) => Object.keys(pet?.manifest.animations ?? {}).length > 0;

/** The file list of the back end's export session; a part's index is its position here. */
export function fileRequests(selection: ExportSelection, items: readonly ExportItem[]): FileRequest[] {
  if ("scene" in selection) {
    const scene: SceneDocument = selection.scene;
    const animated = scene.actors.map((actor) => actorClips(actor).length > 0);
    return [
      { name: scene.name, combined: true, animated: animated.some(Boolean) },
      ...scene.actors.map((actor, index) => ({ name: actor.loadout.name, combined: false, animated: animated[index] })),
    ];
  }
  return items.map((entry) => ({
    name: entry.name,
    combined: entry.combined ?? false,
    animated: entry.animation !== undefined || Boolean(entry.shoulderPet) || petHasClips(entry.pet),
  }));
}
