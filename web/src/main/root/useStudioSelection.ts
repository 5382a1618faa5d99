// The studio selection as the workspace holds it, resolved against the catalogue: the item on the
// stage (or the open copy of it), its gloves and weapon, records and clips, and their setters.
// Changes of an item with an open copy go into the copy.
import { useCallback, useEffect, useMemo } from "react";
import { useText } from "../../shared";
import type { AccessoryRecord } from "../../model/accessories/record";
import type { AnimationChoice } from "../../model/animations/animationChoice";
import { DEFAULT_ITEM, type CatalogItem } from "../../model/catalog/items";
import { hasModel, isPaintItem } from "../../model/catalog/itemKind";
import { clampToItemRange, type Finish } from "../../model/catalog/wear";
import { copyCardItem } from "../favorites/FavoritesPage";
import type { ItemCopyStore } from "../favorites/itemCopyStore";
import type { StudioSubject } from "../studio/studioSubject";
import { useWorkspace, useWorkspaceSetter } from "../workspace/workspaceStore";
import { heldItem, playAnimation as playOn, setAnimationLoop as loopOn, weaponInHandId, withDefaultAnimation } from "./animationState";
import { finishFor } from "./derived";
import { isRootWeapon } from "./openItem";
import type { RootCatalogue } from "./useRootCatalogue";

export type StudioSelection = ReturnType<typeof useStudioSelection>;

export function useStudioSelection(
  { catalog, lists }: Pick<RootCatalogue, "catalog" | "lists">,
  copyStore: ItemCopyStore,
  showToast: (text: string) => void,
) {
  const text = useText();
  const studio = useWorkspace("studio");
  const finishes = useWorkspace("finishes");
  const crafts = useWorkspace("crafts");
  const petAnimations = useWorkspace("petAnimations");
  const setStudio = useWorkspaceSetter("studio");
  const setFinishes = useWorkspaceSetter("finishes");
  const setCrafts = useWorkspaceSetter("crafts");
  const setPetAnimations = useWorkspaceSetter("petAnimations");

  const studioItem = catalog.byId.get(studio.studioId);
  const studioBase = studioItem && hasModel(studioItem) ? studioItem : (catalog.byId.get(DEFAULT_ITEM.id) ?? DEFAULT_ITEM);
  // An open copy of the shown item carries its own finish and accessories.
  const openCopy = studio.copyId ? copyStore.copies.find((copy) => copy.id === studio.copyId) : undefined;
  const copyOf = (itemId: string) => (openCopy && openCopy.itemId === itemId ? openCopy : undefined);
  const currentItem = useMemo(
    () => (openCopy && openCopy.itemId === studioBase.id ? copyCardItem(studioBase, openCopy) : studioBase),
    [openCopy, studioBase],
  );
  const agentWeapons = useMemo(() => new Set(lists.agentWeapons.map((item) => item.id)), [lists]);
  const copyFailed = useCallback(() => showToast(text("Не удалось сохранить изменения в копии.", "Could not save changes to the copy.")), [showToast, text]);
  const { edit: editCopy } = copyStore;
  const setFinish = useCallback(
    (item: CatalogItem, finish: Finish) => {
      if (openCopy && openCopy.itemId === item.id) {
        if (!editCopy(openCopy.id, { finish: { seed: finish.seed, float: clampToItemRange(Math.min(1, Math.max(0, finish.float)), item) } })) copyFailed();
        return;
      }
      setFinishes((current) => ({ ...current, [item.id]: { seed: finish.seed, float: Math.min(1, Math.max(0, finish.float)) } }));
      if (item.id === currentItem.id && isRootWeapon(item)) setStudio((current) => ({ ...current, lastWeaponId: item.id }));
    },
    [currentItem.id, openCopy, editCopy, copyFailed, setFinishes, setStudio],
  );
  const itemFinish = (item: CatalogItem | null) => (item && copyOf(item.id) ? copyOf(item.id)!.finish : finishFor(item, finishes));

  const gloveItem = studio.gloveId ? catalog.byId.get(studio.gloveId) : undefined;
  const gloves = gloveItem && isPaintItem(gloveItem) && gloveItem.category === "gloves" ? gloveItem : null;
  const weaponId = weaponInHandId(studio);
  const agentWeapon = heldItem(weaponId, catalog.byId, isRootWeapon);

  const setGloves = useCallback(
    (chosen: CatalogItem | null) => setStudio((current) => ({ ...current, gloveId: chosen?.id ?? null, glovesExplicit: true })),
    [setStudio],
  );
  const setAgentWeapon = useCallback(
    (chosen: CatalogItem | null) => setStudio((current) => ({ ...current, weaponId: chosen?.id ?? null, weaponOverride: null })),
    [setStudio],
  );
  const setSurfaceCraft = useCallback(
    (itemId: string, record: AccessoryRecord) => {
      if (openCopy && openCopy.itemId === itemId) {
        if (!editCopy(openCopy.id, { cosmetics: record })) copyFailed();
        return;
      }
      setCrafts((current) => ({ ...current, [itemId]: record }));
    },
    [openCopy, editCopy, copyFailed, setCrafts],
  );
  const shownCrafts = useMemo(
    () => (openCopy?.cosmetics ? { ...crafts, [openCopy.itemId]: openCopy.cosmetics } : crafts),
    [crafts, openCopy],
  );
  // The weapon's record: the agent's weapon for agents, else the item itself.
  const craftOwner = currentItem.category === "agents" ? agentWeapon : isRootWeapon(currentItem) ? currentItem : null;
  const craft = craftOwner && Object.hasOwn(shownCrafts, craftOwner.id) ? shownCrafts[craftOwner.id] : undefined;
  const setCraft = useCallback((record: AccessoryRecord) => craftOwner && setSurfaceCraft(craftOwner.id, record), [craftOwner, setSurfaceCraft]);
  const setShoulderPet = useCallback(
    (pet: string | null) =>
      setStudio((current) => {
        const shoulderPets = { ...current.shoulderPets };
        if (pet) shoulderPets[currentItem.id] = pet;
        else delete shoulderPets[currentItem.id];
        return { ...current, shoulderPets };
      }),
    [currentItem.id, setStudio],
  );

  // Once the catalogue is in, an agent shown without a request plays its weapon's default clip.
  const agentShown = currentItem.category === "agents";
  useEffect(() => {
    if (catalog.status !== "ready" || !agentShown || studio.playback !== null) return;
    setStudio((current) => (current.playback === null ? withDefaultAnimation(current, agentWeapon) : current));
  }, [catalog.status, agentShown, studio.playback, agentWeapon, setStudio]);
  const playAnimation = useCallback(
    (choice: AnimationChoice | null, fromLibrary: boolean) => setStudio((current) => playOn(current, choice, fromLibrary, { agentWeapons: lists.agentWeapons })),
    [lists.agentWeapons, setStudio],
  );
  const setAnimationLoop = useCallback((loop: boolean) => setStudio((current) => loopOn(current, loop, agentWeapon)), [agentWeapon, setStudio]);
  // Like finishes: into the open copy when it is of that item, else by item id; pets only.
  const petById = catalog.byId;
  const setPetAnimation = useCallback(
    (itemId: string, clip: string) => {
      if (petById.get(itemId)?.category !== "pets") return;
      if (openCopy && openCopy.itemId === itemId) {
        if (!editCopy(openCopy.id, { petAnimation: clip })) copyFailed();
        return;
      }
      setPetAnimations((current) => ({ ...current, [itemId]: clip }));
    },
    [petById, openCopy, editCopy, copyFailed, setPetAnimations],
  );

  const subject: StudioSubject = {
    item: currentItem,
    finish: itemFinish(currentItem),
    setFinish: (finish) => setFinish(currentItem, finish),
    glove: gloves,
    gloveFinish: itemFinish(gloves),
    setGloveFinish: (finish) => gloves && setFinish(gloves, finish),
    setGloves,
    agentWeapon,
    agentWeaponFinish: itemFinish(agentWeapon),
    setAgentWeaponFinish: (finish) => agentWeapon && setFinish(agentWeapon, finish),
    setAgentWeapon,
    agentAnimation: studio.animation,
    agentPlayback: studio.playback,
    playAnimation,
    setAnimationLoop,
    petAnimation: copyOf(currentItem.id)?.petAnimation ?? petAnimations[currentItem.id] ?? null,
    setPetAnimation,
    shoulderPet: studio.shoulderPets[currentItem.id] || null,
    setShoulderPet,
    craft,
    setCraft,
    crafts: shownCrafts,
    setSurfaceCraft,
  };
  return { subject, studio, finishes, crafts, petAnimations, currentItem, gloves, weaponId, agentWeapon, agentWeapons, setFinish, setSurfaceCraft };
}
