// Saving the scene and opening another: the name as the title field shows it, the store's answer
// as a message, and the question before unsaved work is left.
import { useEffect, useRef, useState, type RefObject } from "react";
import { useText } from "../../shared";
import { cutText } from "../loadouts/loadoutNames";
import { withColors } from "./sceneColors";
import { SCENE_NAME_LIMIT, UNTITLED_SCENE, type SceneDocument } from "../../model/scenes/sceneDocument";
import type { SceneEditing } from "./useSceneHistory";

export interface SceneSavingProps {
  scene: SceneDocument;
  saved: readonly SceneDocument[];
  colors: ReadonlyMap<string, string>;
  editing: SceneEditing;
  /** Stores the scene; throws when the store refuses. */
  onSave: (document: SceneDocument) => void;
  onChange: (document: SceneDocument) => void;
  onMessage: (text: string) => void;
}

/** The open question before unsaved work is left for another scene. */
export interface LeaveQuestion {
  error: string | null;
  close: () => void;
  discardAndOpen: () => void;
  saveAndOpen: () => void;
}

export interface SceneSaving {
  titleField: RefObject<HTMLInputElement | null>;
  /** The name the title field shows when it is not being edited. */
  nameShown: string;
  named: boolean;
  /** Stores the scene with the name the field shows; false when the store refused. */
  save: () => boolean;
  /** The scene with the field's name and its loadout colours, for sharing and export. */
  shownDocument: () => SceneDocument;
  /** Opens another scene, asking first when this one has unsaved work. */
  open: (next: SceneDocument) => void;
  leaving: LeaveQuestion | null;
}

export function useSceneSaving({ scene, saved, colors, editing, onSave, onChange, onMessage }: SceneSavingProps): SceneSaving {
  const text = useText();
  const [leaving, setLeaving] = useState<{ next: SceneDocument; error: string | null } | null>(null);
  const savedCopy = saved.find((entry) => entry.id === scene.id);
  const named = scene.name.trim() !== "";
  const shownName = (document: SceneDocument) => (document.name === UNTITLED_SCENE ? text("Новая сцена", "Untitled scene") : document.name);
  // The name as the field shows it: letters that reached the field before their input events ran count
  // too. The field holds its own text, so no render of the editor (30 a second while playing) writes an
  // older name over what is being typed; a name changed elsewhere (undo, another scene) is shown once
  // the field is left.
  const titleField = useRef<HTMLInputElement>(null);
  const nameShown = shownName(scene);
  useEffect(() => {
    const field = titleField.current;
    if (field && field.value !== nameShown && field !== globalThis.document?.activeElement) field.value = nameShown;
  });
  const withFieldName = (): SceneDocument => {
    const typed = titleField.current?.value;
    if (typed === undefined || typed === shownName(editing.current())) return editing.current();
    editing.apply({ ...editing.current(), name: cutText(typed, SCENE_NAME_LIMIT) });
    return editing.current();
  };
  const save = (): boolean => {
    const colored = withColors(withFieldName(), colors);
    try {
      onSave(colored);
      editing.apply(colored);
      onMessage(text("Сцена сохранена в Избранном.", "Scene saved to Favorites."));
      return true;
    } catch {
      onMessage(text("Не удалось сохранить сцену.", "Could not save the scene."));
      return false;
    }
  };
  const open = (next: SceneDocument) => {
    const unsaved = scene.actors.length > 0 && (!savedCopy || JSON.stringify(savedCopy) !== JSON.stringify(withColors(scene, colors)));
    if (unsaved) setLeaving({ next, error: null });
    else onChange(next);
  };

  return {
    titleField,
    nameShown,
    named,
    save,
    shownDocument: () => withColors(withFieldName(), colors),
    open,
    leaving: leaving && {
      error: leaving.error,
      close: () => setLeaving(null),
      discardAndOpen: () => {
        onChange(leaving.next);
        setLeaving(null);
      },
      saveAndOpen: () => {
        if (!named || !save()) {
          setLeaving({ ...leaving, error: text("Не удалось сохранить сцену.", "Could not save the scene.") });
          return;
        }
        onChange(leaving.next);
        setLeaving(null);
      },
    },
  };
}
