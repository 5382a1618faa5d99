// What the third-person view asks the back end for: the preparation request and
// the request key whose change starts a new load.
import type { CatalogItem } from "../../model/catalog/items";
import { modelKind, propIdOf } from "../../model/catalog/itemKind";
import type { AgentRequest } from "../../shared/modelCommands";

export interface StudioModelRequest {
  item: CatalogItem;
  /** Agents: the loadout's weapon and gloves. */
  agentWeapon?: CatalogItem | null;
  glove?: CatalogItem | null;
  /** Native stickers: 0 … 1. */
  stickerWear?: number;
  /** Retry counter: a new value prepares the same item again. */
  attempt: number;
}

export const isGloveItem = (item: CatalogItem) => item.category === "gloves";

/** Plain weapons turn on a pivot in front of a fixed camera; everything else is orbited. */
export function usesTurntable(item: CatalogItem): boolean {
  return modelKind(item) === "model" && !isGloveItem(item);
}

/** The agent request: the weapon and glove indexes are left out when the loadout has none. */
export function agentRequestOf(request: StudioModelRequest): AgentRequest {
  const agent: AgentRequest = { propId: request.item.id };
  const { agentWeapon: weapon, glove } = request;
  if (weapon?.defindex !== undefined) {
    agent.weaponDefinitionIndex = weapon.defindex;
    agent.weaponPaintIndex = weapon.paintindex ?? 0;
  }
  if (glove?.defindex !== undefined) {
    agent.gloveDefinitionIndex = glove.defindex;
    agent.glovePaintIndex = glove.paintindex ?? 0;
  }
  return agent;
}

const text = (value: number | string | boolean | null | undefined) => (value === null || value === undefined ? "" : String(value));

/**
 * Eleven values joined by ":": definition, paint, prop id, gloves flag, attempt, agent weapon
 * definition and paint, agent glove definition and paint, sticker id, sticker wear.
 */
export function studioModelKey(request: StudioModelRequest): string {
  const { item } = request;
  const kind = modelKind(item);
  const agent: Partial<AgentRequest> = kind === "agent" ? agentRequestOf(request) : {};
  const sticker = kind === "sticker";
  return [
    text(item.defindex),
    text(item.paintindex),
    text(propIdOf(item)),
    isGloveItem(item) ? "1" : "",
    text(request.attempt),
    text(agent.weaponDefinitionIndex),
    text(agent.weaponPaintIndex),
    text(agent.gloveDefinitionIndex),
    text(agent.glovePaintIndex),
    sticker ? item.id : "",
    sticker ? text(request.stickerWear ?? 0) : "",
  ].join(":");
}
