// Small valid scenes and loadouts that tests change one field at a time.
import type { AgentLoadout } from "../../../src/model/loadouts/loadoutRecord";
import type { SceneActor, SceneClip, SceneDocument } from "../../../src/model/scenes/sceneDocument";

export function loadout(overrides: Partial<AgentLoadout> = {}): AgentLoadout {
  return {
    id: "loadout-1",
    name: "Night Ops",
    agentId: "agent-1",
    agentName: "Agent One",
    weapon: { itemId: "skin-ak", name: "AK-47 | Redline", finish: { seed: 7, float: 0.12 } },
    gloves: null,
    animation: { source: "preset", clip: "idle", label: "Idle", loop: true },
    ...overrides,
  };
}

export function clip(id: string, start: number, length: number, overrides: Partial<SceneClip> = {}): SceneClip {
  return {
    id, animation: { source: "library", clip: `clip_${id}`, label: `Clip ${id}`, loop: true }, start, trim: 0, length, speed: 1, loop: true, blend: 0,
    ...overrides,
  };
}

/** A version-2 actor whose own timing follows its first clip. */
export function actor(clips: SceneClip[], id = "actor-1"): SceneActor {
  const first = clips[0];
  return {
    id,
    loadout: loadout(first ? { animation: first.animation } : {}),
    position: [0, 0, 0],
    rotation: [0, 0, 0],
    scale: [1, 1, 1],
    start: first?.start ?? 0,
    trim: first?.trim ?? 0,
    length: first?.length ?? 0.1,
    speed: first?.speed ?? 1,
    loop: first?.loop ?? false,
    clips,
  };
}

export function scene(actors: SceneActor[], overrides: Partial<SceneDocument> = {}): SceneDocument {
  return { version: 2, id: "scene-1", name: "Street", duration: 12, actors, ...overrides };
}
