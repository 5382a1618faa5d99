// Loadouts from the root's side: the save dialog for the agent on screen, saving it, opening a
// saved one onto the stage, and the loadout weapon editor's save.
import { useCallback, useRef } from "react";
import { useText } from "../../shared";
import type { AccessoryRecord } from "../../model/accessories/record";
import type { CatalogueStatus } from "../../shared";
import type { CatalogItem } from "../../model/catalog/items";
import type { Finish } from "../../model/catalog/wear";
import { C4_ITEM_ID, type AgentLoadout, type UnsavedLoadout } from "../../model/loadouts/loadoutRecord";
import type { LoadoutStore } from "../loadouts/loadoutStore";
import { C4_ITEM } from "../scenes/transferPayload";
import type { WeaponEdit } from "../studio/weaponEdit";
import { useWorkspace, useWorkspaceSetter } from "../workspace/workspaceStore";
import { finishFor } from "./derived";
import { loadoutUpdatedText, resolveSavedLoadout, saveEditedWeapon, unsavedLoadout } from "./loadoutActions";
import type { StudioSelection } from "./useStudioSelection";

export type LoadoutFlows = ReturnType<typeof useLoadoutFlows>;

export function useLoadoutFlows(
  catalog: { byId: ReadonlyMap<string, CatalogItem>; status: CatalogueStatus },
  selection: Pick<StudioSelection, "studio" | "finishes" | "crafts" | "currentItem" | "gloves" | "weaponId" | "agentWeapon" | "setFinish" | "setSurfaceCraft">,
  loadoutStore: LoadoutStore,
  changePage: (page: "inspect") => void,
  showToast: (text: string) => void,
) {
  const text = useText();
  const { studio, finishes, crafts, currentItem, gloves, weaponId, agentWeapon, setFinish, setSurfaceCraft } = selection;
  const setStudio = useWorkspaceSetter("studio");
  const setFinishes = useWorkspaceSetter("finishes");
  const setCrafts = useWorkspaceSetter("crafts");
  const setSavingLoadout = useWorkspaceSetter("savingLoadout");
  const setFavoritesSection = useWorkspaceSetter("favoritesSection");
  const weaponEdit = useWorkspace("weaponEdit");
  const setWeaponEdit = useWorkspaceSetter("weaponEdit");

  const openSaveLoadout = () => {
    if (currentItem.category !== "agents") return;
    const inHand = weaponId === C4_ITEM_ID ? C4_ITEM : agentWeapon;
    const pet = studio.shoulderPets[currentItem.id] || null;
    setSavingLoadout(
      unsavedLoadout({
        agent: currentItem,
        weapon: inHand ? { item: inHand, finish: finishFor(inHand, finishes), cosmetics: crafts[inHand.id] } : null,
        gloves: gloves ? { item: gloves, finish: finishFor(gloves, finishes), cosmetics: crafts[gloves.id] } : null,
        shoulderPet: pet,
        agentCosmetics: crafts[currentItem.id],
        petCosmetics: pet ? crafts[pet] : undefined,
        animation: studio.animation,
      }),
    );
  };
  const saveLoadout = (unsaved: UnsavedLoadout, name: string, replaceId?: string): boolean => {
    const id = replaceId ? loadoutStore.replace(replaceId, unsaved, name) && replaceId : loadoutStore.add(unsaved, name);
    if (id === false) return false;
    setStudio((current) => ({ ...current, loadoutId: id }));
    setSavingLoadout(null);
    setFavoritesSection("loadouts");
    showToast(replaceId ? loadoutUpdatedText(name, text) : text("Комплект сохранён в избранное.", "Loadout saved to favorites."));
    return true;
  };
  const openLoadout = (loadout: AgentLoadout) => {
    const resolved = resolveSavedLoadout(loadout, catalog.byId, catalog.status, text);
    if (!resolved.ok) {
      showToast(resolved.message);
      return;
    }
    const { agent, weapon, gloves: savedGloves } = resolved;
    const stored: Record<string, Finish> = {};
    const records: Record<string, AccessoryRecord> = {};
    if (weapon && loadout.weapon) {
      stored[weapon.id] = loadout.weapon.finish;
      if (loadout.weapon.cosmetics) records[weapon.id] = loadout.weapon.cosmetics;
    }
    if (savedGloves && loadout.gloves) {
      stored[savedGloves.id] = loadout.gloves.finish;
      if (loadout.gloves.cosmetics) records[savedGloves.id] = loadout.gloves.cosmetics;
    }
    if (loadout.agentCosmetics) records[agent.id] = loadout.agentCosmetics;
    if (loadout.shoulderPet && loadout.petCosmetics) records[loadout.shoulderPet] = loadout.petCosmetics;
    setFinishes((current) => ({ ...current, ...stored }));
    setCrafts((current) => ({ ...current, ...records }));
    setStudio((current) => {
      const serial = (current.playback as { serial?: number } | null)?.serial ?? 0;
      const { clip, source, loop } = loadout.animation;
      return {
        ...current, studioId: agent.id, copyId: null, weaponId: weapon?.id ?? null, weaponOverride: null, loadoutId: loadout.id,
        gloveId: savedGloves?.id ?? null, lastWeaponId: null, glovesExplicit: false,
        shoulderPets: { ...current.shoulderPets, [agent.id]: loadout.shoulderPet ?? "" },
        animation: loadout.animation, playback: { clip, source, loop, serial: serial + 1 }, rebuild: current.rebuild + 1,
      };
    });
    changePage("inspect");
    if (resolved.missingGear) showToast(text("Часть сохранённого снаряжения отсутствует в каталоге.", "Some saved equipment is unavailable."));
  };
  const savedLoadoutName = loadoutStore.loadouts.find((loadout) => loadout.id === studio.loadoutId)?.name;

  // The loadout weapon editor saves against the loadout weapon it started from.
  const editBase = useRef({ loadoutId: studio.loadoutId, loadouts: loadoutStore.loadouts });
  editBase.current = { loadoutId: studio.loadoutId, loadouts: loadoutStore.loadouts };
  const onWeaponEdit = useCallback((open: boolean) => {
    const { loadoutId, loadouts } = editBase.current;
    setWeaponEdit(open ? { loadoutId, expected: structuredClone(loadouts.find((loadout) => loadout.id === loadoutId)?.weapon ?? null) } : null);
  }, [setWeaponEdit]);
  const saveWeaponEdit = (edit: WeaponEdit): string | null => {
    const weapon = catalog.byId.get(edit.weaponId);
    const outcome = saveEditedWeapon({
      updateWeapon: loadoutStore.updateWeapon, loadouts: loadoutStore.loadouts, loadoutId: weaponEdit?.loadoutId ?? null,
      expected: weaponEdit?.expected ?? null, weapon, finish: edit.finish, cosmetics: edit.record, text,
    });
    if ("error" in outcome) return outcome.error;
    if (weapon) {
      setFinish(weapon, edit.finish);
      setSurfaceCraft(weapon.id, edit.record);
    }
    showToast(outcome.toast);
    return null;
  };

  return { openSaveLoadout, saveLoadout, openLoadout, savedLoadoutName, onWeaponEdit, saveWeaponEdit };
}
