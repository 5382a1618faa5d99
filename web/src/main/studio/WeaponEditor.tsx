// The loadout weapon editor: a modal laid over the studio stage, holding a second studio for the
// agent's weapon on copies of its record, finish and camera angle, with the save bar under it.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { useModalOpening, useText, type ViewAngle } from "../../shared";
import type { AccessoryRecord } from "../../model/accessories/record";
import type { CatalogItem } from "../../model/catalog/items";
import type { Finish } from "../../model/catalog/wear";
import { canSaveEdit, editorTitle, saveBarNote, SAVE_FAILED, type WeaponEditorState, type WeaponEditRequest, type WeaponEditSaver } from "./weaponEdit";

/** What the editor's own studio receives to behave as the editor. */
export interface EditorMode {
  request: WeaponEditRequest;
  title: string;
  onState: (state: WeaponEditorState) => void;
  cancel: () => void;
}

export interface EditorCopies {
  record: AccessoryRecord;
  setRecord: (record: AccessoryRecord) => void;
  finish: Finish;
  setFinish: (finish: Finish) => void;
  angle: ViewAngle;
  setAngle: (angle: ViewAngle) => void;
  editor: EditorMode;
}

export interface WeaponEditorProps {
  weapon: CatalogItem;
  record: AccessoryRecord;
  finish: Finish;
  angle: ViewAngle;
  request: WeaponEditRequest;
  loadoutName?: string;
  stage: RefObject<HTMLElement | null>;
  save?: WeaponEditSaver;
  close: () => void;
  children: (copies: EditorCopies) => ReactNode;
}

const NOT_READY: WeaponEditorState = { ready: false, placing: false, choosing: false };

/** Follows the stage's rectangle across stage and window resizes. */
function useStageRect(stage: RefObject<HTMLElement | null>) {
  const [rect, setRect] = useState<{ left: number; top: number; width: number; height: number } | null>(null);
  useLayoutEffect(() => {
    const measure = () => {
      const box = stage.current?.getBoundingClientRect();
      if (!box) return;
      setRect((now) =>
        now && now.left === box.left && now.top === box.top && now.width === box.width && now.height === box.height
          ? now
          : { left: box.left, top: box.top, width: box.width, height: box.height },
      );
    };
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    if (stage.current) observer?.observe(stage.current);
    window.addEventListener("resize", measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [stage]);
  return rect;
}

export function WeaponEditor(props: WeaponEditorProps) {
  const { weapon, request, loadoutName, stage, save, close } = props;
  const text = useText();
  const dialog = useRef<HTMLDialogElement>(null);
  const rect = useStageRect(stage);
  const [record, setRecord] = useState(() => structuredClone(props.record));
  const [finish, setFinish] = useState(() => ({ ...props.finish }));
  const [angle, setAngle] = useState(props.angle);
  const [state, setState] = useState<WeaponEditorState>(NOT_READY);
  const [error, setError] = useState<string | null>(null);

  useModalOpening(dialog);
  useEffect(() => {
    const element = dialog.current;
    return () => element?.close?.();
  }, []);

  const commit = () => {
    if (!canSaveEdit(state)) return;
    let failure: string | null;
    try {
      failure = save ? save({ weaponId: weapon.id, record, finish }) : text(...SAVE_FAILED);
    } catch {
      failure = text(...SAVE_FAILED);
    }
    if (failure === null) close();
    else setError(failure || text(...SAVE_FAILED));
  };

  const editor: EditorMode = { request, title: editorTitle(loadoutName, text), onState: setState, cancel: close };
  return (
    <dialog
      ref={dialog}
      className="weapon-editor"
      aria-label={text("Редактирование оружия", "Editing weapon")}
      style={rect ? { left: rect.left, top: rect.top, width: rect.width, height: rect.height } : { visibility: "hidden" }}
      // Escape belongs to the studio inside (placement, chooser); it never closes the dialog itself.
      onCancel={(event) => event.preventDefault()}
    >
      <div className="weapon-editor-studio">
        {props.children({
          record,
          setRecord: (next) => {
            setRecord(next);
            setError(null);
          },
          finish,
          setFinish: (next) => {
            setFinish(next);
            setError(null);
          },
          angle,
          setAngle,
          editor,
        })}
      </div>
      <footer className="weapon-editor-bar">
        <div>
          <strong>{text("Вернуться к агенту", "Return to your agent")}</strong>
          <p>{saveBarNote(state, loadoutName !== undefined, text)}</p>
          {error ? <p className="weapon-editor-error" role="alert">{error}</p> : null}
        </div>
        <div className="weapon-editor-actions">
          <button type="button" onClick={close}>{text("Отмена", "Cancel")}</button>
          <button type="button" className="weapon-editor-save" disabled={!canSaveEdit(state)} onClick={commit}>
            {text("Сохранить и вернуться", "Save and return")}
          </button>
        </div>
      </footer>
    </dialog>
  );
}
