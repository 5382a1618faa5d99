// What the animation browser needs to know about a scene actor: the weapon in its hands, the weapon
// names of the catalogue and the preset clips of its agent.
import { C4_ITEM, C4_ITEM_ID } from "../../model/animations/idleClips";
import type { CatalogItem, Category } from "../../model/catalog/items";
import type { AgentLoadout } from "../../model/loadouts/loadoutRecord";
import { actorClips, type SceneActor } from "../../model/scenes/sceneDocument";

// Items whose definition index names a weapon; stickers, agents and the rest number other things.
const WEAPON_CATEGORIES: ReadonlySet<Category> = new Set(["knives", "rifles", "pistols", "mid", "other"]);

/** Definition index → the weapon's name, the part of the first item's name before " | ". */
export function catalogueWeaponNames(catalog: ReadonlyMap<string, CatalogItem>): Map<number, string> {
  const names = new Map<number, string>();
  for (const item of catalog.values()) {
    if (item.defindex === undefined || !WEAPON_CATEGORIES.has(item.category) || names.has(item.defindex)) continue;
    const cut = item.name.indexOf(" | ");
    names.set(item.defindex, cut < 0 ? item.name : item.name.slice(0, cut));
  }
  return names;
}

/** The item the loadout's agent holds; none for empty hands or a weapon the catalogue lacks. */
export function heldItemOf(loadout: AgentLoadout, catalog: ReadonlyMap<string, CatalogItem>): CatalogItem | null {
  const id = loadout.weapon?.itemId;
  if (id === undefined) return null;
  return id === C4_ITEM_ID ? C4_ITEM : catalog.get(id) ?? null;
}

/**
 * The agent's preset clips: the ones its prepared model offers when known, else the presets the
 * actor already plays.
 */
export function actorPresets(actor: SceneActor, offered: readonly string[] | undefined): readonly string[] {
  if (offered) return offered;
  const used = new Set<string>();
  for (const clip of actorClips(actor)) if (clip.animation.source === "preset") used.add(clip.animation.clip);
  return [...used];
}
