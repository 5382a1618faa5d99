// What the studio shows and how it changes it: the item with its finish, the gloves and the
// agent's weapon, the accessory records, and the agent's and pet's clips. The workspace builds
// one for the inspect page; the loadout weapon editor builds one over its own copies.
import type { AccessoryRecord } from "../../viewer/accessories/record";
import type { AnimationChoice, PlaybackRequest } from "../animations/animationChoice";
import type { CatalogItem } from "../catalog/items";
import type { Finish } from "../catalog/wear";

export interface StudioSubject {
  item: CatalogItem;
  finish: Finish;
  setFinish: (finish: Finish) => void;
  /** Chosen gloves, or null for the default gloves. */
  glove: CatalogItem | null;
  gloveFinish: Finish;
  setGloveFinish: (finish: Finish) => void;
  setGloves: (gloves: CatalogItem | null) => void;
  /** Agents: the weapon in hand. */
  agentWeapon: CatalogItem | null;
  agentWeaponFinish: Finish;
  setAgentWeaponFinish: (finish: Finish) => void;
  setAgentWeapon: (weapon: CatalogItem | null) => void;
  shoulderPet?: string | null;
  setShoulderPet?: (pet: string | null) => void;
  /** The weapon's accessory record and its setter. */
  craft?: AccessoryRecord;
  setCraft?: (record: AccessoryRecord) => void;
  /** Accessory records of the other surfaces, by item id. */
  crafts?: Readonly<Record<string, AccessoryRecord>>;
  setSurfaceCraft?: (itemId: string, record: AccessoryRecord) => void;
  /** Agents: the chosen animation, the request the player follows, and how to change them. */
  agentAnimation?: AnimationChoice | null;
  agentPlayback?: PlaybackRequest | null;
  playAnimation?: (choice: AnimationChoice | null, fromLibrary: boolean) => void;
  setAnimationLoop?: (loop: boolean) => void;
  /** Pets: the clip remembered for the pet. */
  petAnimation?: string | null;
  setPetAnimation?: (itemId: string, clip: string) => void;
}
