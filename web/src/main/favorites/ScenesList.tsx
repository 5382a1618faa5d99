// The saved scenes on the favourites page: open, export, share, duplicate and a confirmed delete.
import { useRef, useState } from "react";
import { Icon, useModalOpening, useText } from "../../shared";
import { ItemImage } from "../catalog/ItemImage";
import type { CatalogItem } from "../../model/catalog/items";
import type { SceneDocument } from "../../model/scenes/sceneDocument";

export interface ScenesListProps {
  scenes: readonly SceneDocument[];
  catalog: ReadonlyMap<string, CatalogItem>;
  onOpen: (scene: SceneDocument) => void;
  /** Absent while the export dialog is not available. */
  onExport?: (scene: SceneDocument) => void;
  /** Absent while the share dialog is not available. */
  onShare?: (scene: SceneDocument) => void;
  /** Throws when the store refuses. */
  onRemove: (id: string) => void;
  /** Answers false when the store refused. */
  onDuplicate: (id: string) => boolean;
  onNew: () => void;
}

function DeleteSceneDialog({ scene, remove, close }: { scene: SceneDocument; remove: () => void; close: () => void }) {
  const text = useText();
  const dialog = useRef<HTMLDialogElement>(null);
  const [failed, setFailed] = useState(false);
  useModalOpening(dialog);
  const confirm = () => {
    try {
      remove();
      close();
    } catch {
      setFailed(true);
    }
  };
  return (
    <dialog ref={dialog} className="confirm-dialog" aria-labelledby="delete-scene-title" onClose={close} onCancel={close}>
      <h2 id="delete-scene-title">{text("Удалить сцену?", "Delete scene?")}</h2>
      <p>{scene.name}</p>
      {failed ? (
        <p role="alert" className="form-error">
          {text("Не удалось удалить сцену.", "Could not delete the scene.")}
        </p>
      ) : null}
      <div className="dialog-buttons">
        <button type="button" onClick={close}>
          {text("Отмена", "Cancel")}
        </button>
        <button type="button" className="danger-button" onClick={confirm}>
          {text("Удалить", "Delete")}
        </button>
      </div>
    </dialog>
  );
}

export function ScenesList({ scenes, catalog, onOpen, onExport, onShare, onRemove, onDuplicate, onNew }: ScenesListProps) {
  const text = useText();
  // A fresh dialog for every opening, so an earlier failure text never shows again.
  const [deleting, setDeleting] = useState<SceneDocument | null>(null);
  const named = (ru: string, en: string, name: string) => text(`${ru}«${name}»`, `${en}“${name}”`);
  return (
    <section className="scenes-list" aria-label={text("Сцены", "Scenes")}>
      <div className="scenes-list-intro">
        <p>{text("Несколько комплектов. Одна сцена и общий таймлайн.", "Multiple loadouts. One scene and a shared timeline.")}</p>
        <button type="button" className="primary-button" onClick={onNew}>
          {text("Открыть Scene", "Open Scene")}
        </button>
      </div>
      {scenes.length === 0 ? <p className="scenes-list-empty">{text("Сохранённые сцены появятся здесь.", "Your saved scenes will appear here.")}</p> : null}
      <ul className="scene-cards">
        {scenes.map((scene) => (
          <li key={scene.id} className="scene-card">
            <button type="button" className="scene-card-open" onClick={() => onOpen(structuredClone(scene))}>
              <span className="scene-card-agents">
                {scene.actors.map((actor) => {
                  const agent = catalog.get(actor.loadout.agentId);
                  return <span key={actor.id}>{agent ? <ItemImage item={agent} /> : <Icon name="eye" size={20} />}</span>;
                })}
              </span>
              <strong>{scene.name}</strong>
              <span>{`${scene.actors.length} ${text("комплектов", "loadouts")} · ${Number(scene.duration.toFixed(2))}s`}</span>
            </button>
            <div className="scene-card-actions">
              {onExport ? (
                <button type="button" disabled={scene.actors.length === 0} onClick={() => onExport(scene)}>
                  {text("Экспорт", "Export")}
                </button>
              ) : null}
              {onShare ? (
                <button type="button" title={text("Поделиться сценой", "Share scene")} aria-label={named("Поделиться сценой ", "Share scene ", scene.name)} onClick={() => onShare(scene)}>
                  <Icon name="share" size={16} />
                </button>
              ) : null}
              <button type="button" title={text("Дублировать сцену", "Duplicate scene")} aria-label={named("Дублировать сцену ", "Duplicate scene ", scene.name)} onClick={() => onDuplicate(scene.id)}>
                <Icon name="squares" size={16} />
              </button>
              <button type="button" title={text("Удалить сцену", "Delete scene")} aria-label={text(`Удалить ${scene.name}`, `Delete ${scene.name}`)} onClick={() => setDeleting(scene)}>
                <Icon name="bin" size={16} />
              </button>
            </div>
          </li>
        ))}
      </ul>
      {deleting ? <DeleteSceneDialog key={deleting.id} scene={deleting} remove={() => onRemove(deleting.id)} close={() => setDeleting(null)} /> : null}
    </section>
  );
}
