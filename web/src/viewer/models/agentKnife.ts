import type { Object3D } from "three";

/** Knives (and the two default knives) sit too high in an agent's hand by this much. */
const KNIFE_DROP = 0.024;

export function isKnifeDefinition(definitionIndex: number | null | undefined): boolean {
  if (definitionIndex === null || definitionIndex === undefined) return false;
  return definitionIndex === 42 || definitionIndex === 59 || (definitionIndex >= 500 && definitionIndex <= 526);
}

/** Lowers the "VelmoraWeapon" node of a freshly loaded agent holding a knife. */
export function lowerAgentKnife(weapon: Object3D | null | undefined, definitionIndex: number | null | undefined): void {
  if (!weapon || !isKnifeDefinition(definitionIndex)) return;
  weapon.translateY(-KNIFE_DROP);
  weapon.updateMatrixWorld(true);
}
