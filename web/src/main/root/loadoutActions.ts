// The root's side of saved loadouts: building the unsaved loadout of the agent on screen,
// checking a saved one against the catalogue before opening it, and wording weapon-save refusals.
import type { CatalogueStatus } from "../../shared";
import type { AccessoryRecord } from "../../model/accessories/record";
import type { CatalogItem } from "../../model/catalog/items";
import { hasModel, isPaintItem } from "../../model/catalog/itemKind";
import type { Finish } from "../../model/catalog/wear";
import { loadoutItemName } from "../loadouts/loadoutNames";
import { WEAPON_CHANGED } from "../loadouts/loadoutStore";
import {
  C4_ITEM_ID, DEFAULT_ANIMATION, isAnimationChoice, type AgentLoadout, type AnimationChoice, type LoadoutItem, type UnsavedLoadout,
} from "../../model/loadouts/loadoutRecord";
import { C4_ITEM } from "../scenes/transferPayload";
import { isRootWeapon } from "./openItem";

type PickText = (ru: string, en: string) => string;

export const itemTitle: (item: CatalogItem) => string = loadoutItemName;

export function loadoutItem(item: CatalogItem, finish: Finish, cosmetics: AccessoryRecord | undefined): LoadoutItem {
  const entry: LoadoutItem = { itemId: item.id, name: itemTitle(item), finish: { seed: finish.seed, float: finish.float } };
  if (cosmetics) entry.cosmetics = structuredClone(cosmetics);
  return entry;
}

export interface AgentOutfit {
  agent: CatalogItem;
  weapon: { item: CatalogItem; finish: Finish; cosmetics?: AccessoryRecord } | null;
  gloves: { item: CatalogItem; finish: Finish; cosmetics?: AccessoryRecord } | null;
  shoulderPet: string | null;
  agentCosmetics?: AccessoryRecord;
  petCosmetics?: AccessoryRecord;
  animation: unknown;
}

export function unsavedLoadout(outfit: AgentOutfit): UnsavedLoadout {
  const { agent, weapon, gloves } = outfit;
  const animation: AnimationChoice = isAnimationChoice(outfit.animation) ? structuredClone(outfit.animation) : { ...DEFAULT_ANIMATION };
  const loadout: UnsavedLoadout = {
    agentId: agent.id,
    agentName: agent.name,
    weapon: weapon ? loadoutItem(weapon.item, weapon.finish, weapon.cosmetics) : null,
    gloves: gloves ? loadoutItem(gloves.item, gloves.finish, gloves.cosmetics) : null,
    animation,
  };
  if (outfit.shoulderPet) {
    loadout.shoulderPet = outfit.shoulderPet;
    if (outfit.petCosmetics) loadout.petCosmetics = structuredClone(outfit.petCosmetics);
  }
  if (outfit.agentCosmetics) loadout.agentCosmetics = structuredClone(outfit.agentCosmetics);
  return loadout;
}

export type ResolvedLoadout =
  | { ok: false; message: string }
  | { ok: true; agent: CatalogItem; weapon: CatalogItem | null; gloves: CatalogItem | null; missingGear: boolean };

/** The catalogue items a saved loadout names, or why it cannot be opened. */
export function resolveSavedLoadout(
  loadout: AgentLoadout, byId: ReadonlyMap<string, CatalogItem>, status: CatalogueStatus, text: PickText,
): ResolvedLoadout {
  const agent = byId.get(loadout.agentId);
  if (!agent || agent.category !== "agents" || !hasModel(agent)) {
    return {
      ok: false,
      message: status === "loading" ? text("Каталог ещё загружается.", "The catalogue is still loading.") : text("Сохранённый агент не найден в каталоге.", "The saved agent is unavailable."),
    };
  }
  let missingGear = false;
  let weapon: CatalogItem | null = null;
  if (loadout.weapon) {
    const item = loadout.weapon.itemId === C4_ITEM_ID ? C4_ITEM : byId.get(loadout.weapon.itemId);
    if (item && (item.id === C4_ITEM_ID || isRootWeapon(item))) weapon = item;
    else missingGear = true;
  }
  let gloves: CatalogItem | null = null;
  if (loadout.gloves) {
    const item = byId.get(loadout.gloves.itemId);
    if (item && isPaintItem(item) && item.category === "gloves") gloves = item;
    else missingGear = true;
  }
  return { ok: true, agent, weapon, gloves, missingGear };
}

const isQuotaError = (error: unknown) =>
  error instanceof DOMException && (error.name === "QuotaExceededError" || error.name === "NS_ERROR_DOM_QUOTA_REACHED");

/** The text the weapon editor shows for a refused loadout-weapon save. */
export function weaponSaveMessage(error: unknown, text: PickText): string {
  if (error instanceof Error && error.message === WEAPON_CHANGED) {
    return text(
      "Оружие в сохранённом комплекте изменилось после открытия редактора. Ваши правки остаются здесь.",
      "The saved weapon changed after this editor was opened. Your edits are still here.",
    );
  }
  if (isQuotaError(error)) {
    return text("Недостаточно места для сохранения Избранного. Ваши правки остаются здесь.", "There is not enough storage to save Favorites. Your edits are still here.");
  }
  return error instanceof Error ? error.message : String(error);
}

export const loadoutUpdatedText = (name: string, text: PickText) => text(`Комплект «${name}» обновлён.`, `Loadout “${name}” updated.`);

/**
 * The weapon editor's save while a saved loadout may be open: updates the stored loadout's weapon
 * from what the editor started with. Answers the error for the editor, or the toast to show; the
 * caller then stores the finish and accessories by item id.
 */
export function saveEditedWeapon(edit: {
  updateWeapon: (id: string, expected: LoadoutItem | null, next: Partial<LoadoutItem>) => void;
  loadouts: readonly AgentLoadout[];
  loadoutId: string | null;
  expected: LoadoutItem | null;
  weapon: CatalogItem | undefined;
  finish: Finish;
  cosmetics?: AccessoryRecord;
  text: PickText;
}): { error: string } | { toast: string } {
  const { text } = edit;
  const loadout = edit.loadoutId === null ? undefined : edit.loadouts.find((entry) => entry.id === edit.loadoutId);
  if (edit.loadoutId !== null && !loadout) {
    return { error: text("Комплект удалён из Избранного. Ваши правки остаются в редакторе.", "This loadout was removed from Favorites. Your edits are still in the editor.") };
  }
  if (!edit.weapon) return { error: text("Оружие не найдено в каталоге.", "This weapon could not be found in the catalog.") };
  if (!loadout) return { toast: text("Оружие в комплекте обновлено.", "Your loadout weapon is updated.") };
  try {
    edit.updateWeapon(loadout.id, edit.expected, loadoutItem(edit.weapon, edit.finish, edit.cosmetics));
  } catch (error) {
    return { error: weaponSaveMessage(error, text) };
  }
  return { toast: loadoutUpdatedText(loadout.name, text) };
}
