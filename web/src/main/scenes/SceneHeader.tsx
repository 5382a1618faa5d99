// The editor's heading: the scene's name field, new, save, share, export and the saved scenes list.
import { useText } from "../../shared";
import { cutText } from "../loadouts/loadoutNames";
import { MAX_ACTORS, SCENE_NAME_LIMIT, newScene, type SceneDocument } from "../../model/scenes/sceneDocument";
import type { SceneEditing } from "./useSceneHistory";
import type { SceneSaving } from "./useSceneSaving";

export interface SceneHeaderProps {
  scene: SceneDocument;
  saved: readonly SceneDocument[];
  saving: SceneSaving;
  editing: SceneEditing;
  allPrepared: boolean;
  /** Absent while the share dialog is not available. */
  onShare?: (document: SceneDocument) => void;
  /** Absent while the export dialog is not available. */
  onExport?: (document: SceneDocument) => void;
  savedShown: boolean;
  toggleSaved: () => void;
  openScene: (document: SceneDocument) => void;
}

export function SceneHeader({ scene, saved, saving, editing, allPrepared, onShare, onExport, savedShown, toggleSaved, openScene }: SceneHeaderProps) {
  const text = useText();
  const { named } = saving;
  return (
    <>
      <header className="scene-header">
        <h1>
          {text("Сцена", "Scene")} <span className="scene-count">{`${scene.actors.length}/${MAX_ACTORS} ${text("компл.", "loadouts")}`}</span>
        </h1>
        <input
          ref={saving.titleField}
          className="scene-title"
          defaultValue={saving.nameShown}
          maxLength={SCENE_NAME_LIMIT}
          placeholder={text("Название сцены", "Scene name")}
          aria-label={text("Название сцены", "Scene name")}
          onFocus={editing.beginGesture}
          onBlur={editing.endGesture}
          onKeyDown={(event) => event.key === "Enter" && event.currentTarget.blur()}
          onChange={(event) => editing.apply({ ...editing.current(), name: cutText(event.target.value, SCENE_NAME_LIMIT) })}
        />
        <button type="button" onClick={() => openScene(newScene())}>
          {text("Новая сцена", "New scene")}
        </button>
        <button type="button" disabled={scene.actors.length === 0 || !named} onClick={() => saving.save()}>
          {text("Сохранить", "Save")}
        </button>
        {onShare ? (
          <button type="button" disabled={scene.actors.length === 0 || !named} onClick={() => onShare(saving.shownDocument())}>
            {text("Поделиться сценой", "Share scene")}
          </button>
        ) : null}
        {onExport ? (
          <button type="button" disabled={!allPrepared || !named} onClick={() => onExport(saving.shownDocument())}>
            {text("Экспорт", "Export")}
          </button>
        ) : null}
        <button type="button" onClick={toggleSaved} aria-expanded={savedShown}>
          {text("Сохранённые сцены", "Saved scenes")}
        </button>
      </header>
      {savedShown ? (
        <ul className="scene-saved-list">
          {saved.map((entry) => (
            <li key={entry.id}>
              <button type="button" onClick={() => openScene(structuredClone(entry))}>
                {`${entry.name} · ${entry.actors.length} ${text("агентов", "agents")}`}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </>
  );
}
