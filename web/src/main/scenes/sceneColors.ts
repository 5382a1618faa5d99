// Loadout colours in a scene as the user sees them: the saved loadout's when it still exists, the
// actor's own copy's otherwise. Stored and handed-off scenes carry them.
import { loadoutColor } from "../../model/loadouts/loadoutColor";
import type { AgentLoadout } from "../../model/loadouts/loadoutRecord";
import type { SceneDocument } from "../../model/scenes/sceneDocument";

export function actorColors(document: SceneDocument, loadouts: readonly AgentLoadout[]): Map<string, string> {
  const saved = new Map(loadouts.map((loadout) => [loadout.id, loadout]));
  return new Map(document.actors.map((actor) => [actor.id, loadoutColor(saved.get(actor.loadout.id) ?? actor.loadout)]));
}

export function withColors(document: SceneDocument, colors: ReadonlyMap<string, string>): SceneDocument {
  return { ...document, actors: document.actors.map((actor) => ({ ...actor, loadout: { ...actor.loadout, color: colors.get(actor.id) ?? loadoutColor(actor.loadout) } })) };
}
