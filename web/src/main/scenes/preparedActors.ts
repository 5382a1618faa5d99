// What decides whether an actor's prepared model can be kept: its gear and accessory geometry and
// the set of animations it plays, never its place, timing or colour.
import type { ServerContext } from "../../shared";
import { accessoryGeometry, normalizeAccessoryRecord, SLOT_COUNT } from "../../model/accessories/record";
import { actorClips, animationKey, type SceneActor } from "../../model/scenes/sceneDocument";

const slots = <T>(list: readonly (T | null)[]) => Array.from({ length: SLOT_COUNT }, (_, index) => list[index] ?? null);

// No record and a record with nothing but frost both have no geometry, and slots count as five
// whether stored short or full: painting frost, on the actor or on a charm, keeps the model.
function geometry(value: unknown) {
  const shape = value === undefined ? undefined : accessoryGeometry(normalizeAccessoryRecord(value));
  return shape ? { ...shape, stickers: slots(shape.stickers), charms: slots(shape.charms) } : null;
}

export function actorAssetKey(actor: SceneActor, source: ServerContext): string {
  const { animation: _animation, color: _color, ...loadout } = actor.loadout;
  const gear = {
    ...loadout,
    weapon: loadout.weapon ? { ...loadout.weapon, cosmetics: geometry(loadout.weapon.cosmetics) } : null,
    gloves: loadout.gloves ? { ...loadout.gloves, cosmetics: geometry(loadout.gloves.cosmetics) } : null,
    agentCosmetics: geometry(loadout.agentCosmetics),
    petCosmetics: geometry(loadout.petCosmetics),
  };
  const animations = [...new Set(actorClips(actor).map((clip) => animationKey(clip.animation)))].sort();
  return JSON.stringify([gear, animations, source]);
}
