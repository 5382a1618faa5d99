// What the studio shows and how it changes it: the item with its finish, the gloves and the
// agent's weapon, the accessory records, and the agent's and pet's clips. The workspace builds
// one for the inspect page; the loadout weapon editor builds one over its own copies.
import type { AccessoryRecord } from "../../model/accessories/record";
import type { AnimationChoice, PlaybackRequest } from "../../model/animations/animationChoice";
import type { CatalogItem } from "../../model/catalog/items";
import { NEUTRAL_FINISH, type Finish } from "../../model/catalog/wear";
import type { WeaponEditSaver } from "./weaponEdit";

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

/** The loadout side of an agent's studio, from the root. */
export interface StudioLoadout {
  /** Opens the root's "Save loadout" dialog for the agent being dressed. */
  save?: () => void;
  /** The name of the saved loadout the agent came from. */
  savedName?: string;
  /** Commits the loadout weapon editor's weapon, record and finish. */
  saveWeaponEdit?: WeaponEditSaver;
  /** Told when the loadout weapon editor opens and closes. */
  onWeaponEdit?: (open: boolean) => void;
}

const ignore = () => {};

/** The loadout weapon editor's subject: the weapon alone, on the editor's copies of its finish and record. */
export function editorSubject(
  weapon: CatalogItem,
  copies: { finish: Finish; setFinish: (finish: Finish) => void; record: AccessoryRecord; setRecord: (record: AccessoryRecord) => void },
): StudioSubject {
  return {
    item: weapon, finish: copies.finish, setFinish: copies.setFinish,
    glove: null, gloveFinish: NEUTRAL_FINISH, setGloveFinish: ignore, setGloves: ignore,
    agentWeapon: null, agentWeaponFinish: NEUTRAL_FINISH, setAgentWeaponFinish: ignore, setAgentWeapon: ignore,
    craft: copies.record, setCraft: copies.setRecord,
  };
}
