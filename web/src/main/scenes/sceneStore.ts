// The saved scenes, most recently saved first. Refusals are thrown: the callers word them.
import { useMemo } from "react";
import { uniqueName } from "../loadouts/loadoutNames";
import { pageStorage, readList, useStoredList, writeList, type StorageLike } from "../loadouts/storedList";
import { normalizeLoadoutCosmetics } from "./actorCosmetics";
import { SCENE_NAME_LIMIT, SCENES_KEY, type SceneDocument } from "../../model/scenes/sceneDocument";
import { isValidScene } from "./sceneValidation";

export const INVALID_SCENE = "Invalid scene";
export const SCENE_MISSING = "The scene no longer exists.";

export interface SceneOperations {
  save(scene: SceneDocument): void;
  remove(id: string): void;
  duplicate(id: string): void;
}

export interface SceneStore extends SceneOperations {
  scenes: SceneDocument[];
}

// Accessory records (frost with them) stored in a scene are normalised on the way in, never refused.
const readScene = (value: unknown): SceneDocument | null =>
  isValidScene(value) ? { ...value, actors: value.actors.map((actor) => ({ ...actor, loadout: normalizeLoadoutCosmetics(actor.loadout) })) } : null;

export const readScenes = (storage: StorageLike | null) => readList(storage, SCENES_KEY, readScene);

export function sceneOperations(
  storage: StorageLike | null,
  publish: (list: SceneDocument[]) => void,
  newId: () => string = () => crypto.randomUUID(),
): SceneOperations {
  const commit = (list: SceneDocument[]) => {
    writeList(storage, SCENES_KEY, list);
    publish(list);
  };
  return {
    save(scene) {
      if (!isValidScene(scene)) throw new Error(INVALID_SCENE);
      commit([structuredClone(scene), ...readScenes(storage).filter((stored) => stored.id !== scene.id)]);
    },
    remove(id) {
      commit(readScenes(storage).filter((scene) => scene.id !== id));
    },
    duplicate(id) {
      const list = readScenes(storage);
      const index = list.findIndex((scene) => scene.id === id);
      if (index < 0) throw new Error(SCENE_MISSING);
      const copy = { ...structuredClone(list[index]), id: newId(), name: uniqueName(list, list[index].name, SCENE_NAME_LIMIT) };
      commit([...list.slice(0, index + 1), copy, ...list.slice(index + 1)]);
    },
  };
}

const readPageScenes = () => readScenes(pageStorage());

export function useSceneStore(): SceneStore {
  const [scenes, publish] = useStoredList(SCENES_KEY, readPageScenes);
  const operations = useMemo(() => sceneOperations(pageStorage(), publish), [publish]);
  return { scenes, ...operations };
}
