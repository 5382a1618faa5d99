// The layers of the inspect road whose painters do not exist yet. Each keeps its place in the road
// as a named no-op, so that filling one in touches only this file and the painter's own module.
import { useFrame, useThree } from "@react-three/fiber";
import type { Object3D } from "three";
import { prepareCharmLiquid as prepareLiquid, updateCharmLiquid } from "../charms/charmLiquid";
import type { CatalogItem } from "../../model/catalog/items";
import { applyPetColouring } from "../pets/petColouring";
import { addPlumageRoughness } from "../pets/plumage";

/** A native sticker as an item of its own: the sheet on its release liner. */
export { buildStickerItemModel } from "../stickers/stickerItem";

/** Charms: the liquid inside the charm body. */
export function prepareCharmLiquid(model: Object3D): void {
  prepareLiquid(model);
}

/** Charms: keeps a liquid body moving (its level follows the charm's turns). */
export function CharmLiquidAnimator({ model }: { model: Object3D }) {
  const invalidate = useThree((state) => state.invalidate);
  useFrame((state, delta) => {
    if (updateCharmLiquid(model, state.clock.elapsedTime, delta)) invalidate();
  });
  return null;
}

/** Pets: the chosen colouring; answers false when it could not be applied. */
export async function applyPetFinish(model: Object3D, item: CatalogItem): Promise<boolean> {
  try {
    return await applyPetColouring(model, item.id);
  } catch {
    return false;
  }
}

/** Pets: the fur and eye material pass. */
export function preparePetMaterials(model: Object3D): void {
  addPlumageRoughness(model);
}

/** Agents: character roughness floors and eye materials (preview quality). */
export { prepareAgentMaterials } from "../eyes/agentMaterials";

export interface LayerProps {
  model: Object3D;
  item: CatalogItem;
}

/** Stickers and charms on the weapon. */
export { AccessoryLayer as AccessoryLayers } from "../accessories/AccessoryLayer";

/** The pet sitting on an agent's shoulder. */
export { ShoulderPet } from "../pets/ShoulderPet";

/** Hoarfrost on the model. */
export { FrostLayer } from "../frost/FrostLayer";
