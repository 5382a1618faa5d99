// The editor's side panel: adding, copying and removing actors, the actor list, the gizmo tools,
// and the selected actor's transform, animation track and frost.
import { useText } from "../../shared";
import { ActorFrostSection } from "./ActorFrostSection";
import { ActorInspector } from "./ActorInspector";
import { MAX_ACTORS, type SceneActor, type SceneDocument } from "../../model/scenes/sceneDocument";
import { duplicateActor, removeActor } from "./sceneEdits";
import type { ActorFrost } from "./useActorFrost";
import type { SceneEditing } from "./useSceneHistory";
import { SNAP_CHOICES, type TransformToolsControl } from "./useTransformTools";

export interface SceneActorPanelProps {
  scene: SceneDocument;
  selectedActor: SceneActor | null;
  selectedClipId: string | null;
  colors: ReadonlyMap<string, string>;
  durations: ReadonlyMap<string, number>;
  /** Item names by catalogue id. */
  names: ReadonlyMap<string, string>;
  editing: SceneEditing;
  tools: TransformToolsControl;
  frost: ActorFrost;
  selectActor: (id: string | null) => void;
  selectClip: (id: string) => void;
  removeClip: () => void;
  openDialog: (dialog: "add" | "animation" | "replace") => void;
}

export function SceneActorPanel(props: SceneActorPanelProps) {
  const { scene, selectedActor, editing, selectActor } = props;
  const text = useText();
  return (
    <aside className="scene-actors">
      <div className="scene-actor-buttons">
        <button type="button" disabled={scene.actors.length >= MAX_ACTORS} onClick={() => props.openDialog("add")} aria-label={text("Добавить", "Add")} title={text("Добавить", "Add")}>
          +
        </button>
        <button type="button" disabled={!selectedActor || scene.actors.length >= MAX_ACTORS} onClick={() => {
          if (!selectedActor) return;
          const next = duplicateActor(editing.current(), selectedActor.id);
          editing.apply(next);
          selectActor(next.actors[next.actors.length - 1]?.id ?? null);
        }}>
          {text("Копия", "Duplicate")}
        </button>
        <button type="button" disabled={!selectedActor} onClick={() => {
          if (!selectedActor) return;
          const next = removeActor(editing.current(), selectedActor.id);
          editing.apply(next);
          selectActor(next.actors[0]?.id ?? null);
        }}>
          {text("Удалить", "Remove")}
        </button>
      </div>
      <ul className="scene-actor-list">
        {scene.actors.map((actor) => (
          <li key={actor.id}>
            <button type="button" aria-pressed={actor.id === selectedActor?.id} style={{ borderColor: props.colors.get(actor.id) }} onClick={() => selectActor(actor.id)}>
              {actor.loadout.name}
            </button>
          </li>
        ))}
      </ul>
      {selectedActor ? (
        <>
          <TransformToolBar tools={props.tools} />
          <ActorInspector
            actor={selectedActor}
            mode={props.tools.mode}
            snap={props.tools.snaps[props.tools.mode]}
            selectedClipId={props.selectedClipId}
            durations={props.durations}
            editing={editing}
            selectClip={props.selectClip}
            addAnimation={() => props.openDialog("animation")}
            replaceAnimation={() => props.openDialog("replace")}
            removeClip={props.removeClip}
          />
          <ActorFrostSection
            actor={selectedActor}
            names={props.names}
            open={props.frost.open}
            setOpen={props.frost.setOpen}
            brush={props.frost.brush}
            setBrush={props.frost.setBrush}
            editing={editing}
          />
        </>
      ) : null}
    </aside>
  );
}

function TransformToolBar({ tools }: { tools: TransformToolsControl }) {
  const text = useText();
  const { mode, space, snaps, snapping } = tools;
  return (
    <div className="scene-tools" role="group" aria-label={text("Инструменты", "Tools")}>
      {(["translate", "rotate", "scale"] as const).map((entry) => (
        <button key={entry} type="button" aria-pressed={mode === entry} onClick={() => tools.setMode(entry)}>
          {entry === "translate" ? "W" : entry === "rotate" ? "R" : "S"}
        </button>
      ))}
      <button type="button" aria-pressed={space === "local"} onClick={() => tools.setSpace(space === "world" ? "local" : "world")}>
        {space === "world" ? text("Мир", "World") : text("Локально", "Local")}
      </button>
      <label>
        <input type="checkbox" checked={tools.magnetic} onChange={(event) => tools.setMagnetic(event.target.checked)} />
        {text("Магнит", "Magnetic")}
      </label>
      <label>
        <input type="checkbox" checked={snapping[mode]} onChange={(event) => tools.setSnapping({ ...snapping, [mode]: event.target.checked })} />
        {text("Привязка", "Snap")}
      </label>
      <select value={snaps[mode]} aria-label={text("Шаг привязки", "Snap step")} onChange={(event) => tools.setSnaps({ ...snaps, [mode]: Number(event.target.value) })}>
        {SNAP_CHOICES[mode].map((value) => (
          <option key={value} value={value}>
            {value}
          </option>
        ))}
      </select>
    </div>
  );
}
