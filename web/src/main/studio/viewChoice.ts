// Which 3D view the studio shows and whether the first-person view can be offered at all.
import type { CatalogItem } from "../../model/catalog/items";
import type { StudioItemKind } from "../../model/catalog/itemKind";

/** A weapon the first-person arms can hold. */
export interface HeldWeapon {
  defindex: number;
  paintindex: number;
  glove: boolean;
}

/** The knife the arms hold while gloves are inspected: the demo Stiletto without a finish. */
export const GLOVE_INSPECT_KNIFE: Readonly<HeldWeapon> = Object.freeze({ defindex: 522, paintindex: 0, glove: false });
const C4_DEFINITION = 49;

export type StudioView = "first-person" | "demo" | "studio";

export interface ViewChoiceInput {
  item: CatalogItem;
  kind: StudioItemKind;
  agentWeapon: CatalogItem | null;
  glove: CatalogItem | null;
  /** The studio's first-person flag. */
  firstPerson: boolean;
  /** The item's first-person rig was found to show nothing. */
  firstPersonUnseen?: boolean;
  inEditor: boolean;
  hasAccessories: boolean;
  placing: boolean;
  /** The running placement is on the gloves (placed in first person when it can be shown). */
  placingOnGloves?: boolean;
  /** A resource server is the model source. */
  server: boolean;
  /** The remote components catalogue lists the weapon under both `weapons` and `viewmodels`. */
  hasServerViewmodel: (weapon: HeldWeapon) => boolean;
}

export interface ViewChoice {
  firstPersonWeapon: HeldWeapon | null;
  firstPersonPossible: boolean;
  view: StudioView;
}

function held(item: CatalogItem | null | undefined): HeldWeapon | null {
  if (!item || item.defindex === undefined || item.paintindex === undefined) return null;
  return { defindex: item.defindex, paintindex: item.paintindex, glove: item.category === "gloves" };
}

export function firstPersonWeapon({ item, kind, agentWeapon, glove }: Pick<ViewChoiceInput, "item" | "kind" | "agentWeapon" | "glove">): HeldWeapon | null {
  if (kind.kind === "glove") return GLOVE_INSPECT_KNIFE;
  if (kind.kind === "agent") return held(agentWeapon) ?? (glove ? GLOVE_INSPECT_KNIFE : null);
  return kind.kind === "weapon" ? held(item) : null;
}

export function canHoldInFirstPerson(weapon: HeldWeapon | null, server: boolean, hasServerViewmodel: (weapon: HeldWeapon) => boolean): boolean {
  if (!weapon || weapon.glove || weapon.defindex === C4_DEFINITION) return false;
  return !server || hasServerViewmodel(weapon);
}

export function chooseView(input: ViewChoiceInput): ViewChoice {
  const weapon = firstPersonWeapon(input);
  const possible = canHoldInFirstPerson(weapon, input.server, input.hasServerViewmodel) && !input.firstPersonUnseen;
  let view: StudioView = "studio";
  // A placement runs in the view that shows its surface: first person only for the gloves.
  if (input.placing) view = possible && input.placingOnGloves ? "first-person" : "studio";
  else if (possible && input.firstPerson) view = "first-person";
  else if (input.kind.demo && !input.inEditor && !input.hasAccessories && !input.placing) view = "demo";
  return { firstPersonWeapon: weapon, firstPersonPossible: possible, view };
}

/** In first person the arms hold no weapon in these cases. */
export function weaponHiddenInFirstPerson(input: { glovesOnly: boolean; kind: StudioItemKind; accessoryOnGloves: boolean; agentWeapon: CatalogItem | null }): boolean {
  return input.glovesOnly || input.kind.kind === "glove" || input.accessoryOnGloves || (input.kind.kind === "agent" && !input.agentWeapon);
}
