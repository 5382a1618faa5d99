// The selected actor's transform fields and its animation track: clip list and clip fields.
import { useText } from "../../shared";
import { actorClips, MAX_CLIPS, type SceneActor, type SceneClip, type Vector3 } from "../../model/scenes/sceneDocument";
import { canAddClip, patchActor, setActorClips } from "./sceneEdits";
import { SceneNumberField } from "./SceneNumberField";
import type { TransformMode } from "./useTransformTools";
import type { SceneEditing } from "./useSceneHistory";
import { clipEnd, clipMoveBounds, clipOverlap, clipTrimBounds } from "../../model/scenes/timeline";

export interface ActorInspectorProps {
  actor: SceneActor;
  mode: TransformMode;
  snap: number;
  selectedClipId: string | null;
  durations: ReadonlyMap<string, number>;
  editing: SceneEditing;
  selectClip: (id: string) => void;
  addAnimation: () => void;
  replaceAnimation: () => void;
  removeClip: () => void;
}

const AXES = ["X", "Y", "Z"] as const;

export function ActorInspector(props: ActorInspectorProps) {
  const { actor, mode, durations } = props;
  const text = useText();
  const clips = actorClips(actor);
  const index = Math.max(0, clips.findIndex((clip) => clip.id === props.selectedClipId));
  const clip = clips[index] as SceneClip | undefined;

  const field = mode === "translate" ? "position" : mode === "rotate" ? "rotation" : "scale";
  const [min, max] = mode === "translate" ? [-100, 100] : mode === "rotate" ? [-360, 360] : [0.01, 20];
  const label = mode === "translate" ? text("Позиция, м", "Position, m") : mode === "rotate" ? text("Поворот, °", "Rotation, °") : text("Масштаб", "Scale");
  const vector: Vector3 = (field === "scale" ? actor.scale ?? [1, 1, 1] : actor[field]) as Vector3;

  const editClip = (patch: Partial<SceneClip>) => {
    const document = props.editing.current();
    const now = document.actors.find((entry) => entry.id === actor.id);
    if (!now || !clip) return;
    const next = actorClips(now).map((entry) => (entry.id === clip.id ? { ...entry, ...patch } : entry));
    props.editing.apply(setActorClips(document, actor.id, next));
  };

  const D = clip ? durations.get(`${clip.animation.source}:${clip.animation.clip}`) : undefined;
  const duration = props.editing.current().duration;
  const move = clip ? clipMoveBounds(actor, clip.id, duration) : null;
  const trim = clip ? clipTrimBounds(clips, index, duration, D) : null;
  const showBlend = clip !== undefined && index > 0 && clipOverlap(clips[index - 1], clip) === 0;

  return (
    <div className="scene-inspector">
      <fieldset className="scene-transform">
        <legend>{label}</legend>
        {AXES.map((axis, at) => (
          <SceneNumberField
            key={`${field}-${axis}`}
            label={axis}
            value={vector[at]}
            min={min}
            max={max}
            step={props.snap}
            onGestureStart={props.editing.beginGesture}
            onGestureEnd={props.editing.endGesture}
            onChange={(value) => {
              const next = [...vector] as Vector3;
              next[at] = value;
              props.editing.apply(patchActor(props.editing.current(), actor.id, { [field]: next }));
            }}
          />
        ))}
      </fieldset>
      <section className="scene-track" aria-label={text("Анимации", "Animations")}>
        <header>
          <span>{`${clips.length} / ${MAX_CLIPS}`}</span>
          <button type="button" disabled={!canAddClip(actor)} onClick={props.addAnimation}>
            {`+ ${text("Анимация", "Animation")}`}
          </button>
        </header>
        <ol className="scene-clip-list">
          {clips.map((entry, at) => (
            <li key={entry.id}>
              <button type="button" aria-pressed={at === index} onClick={() => props.selectClip(entry.id)}>
                {`${String(at + 1).padStart(2, "0")} ${entry.animation.label} ${entry.start.toFixed(1)}–${clipEnd(entry).toFixed(1)}`}
              </button>
            </li>
          ))}
        </ol>
        {clip && move && trim ? (
          <div className="scene-clip-fields">
            <button type="button" onClick={props.replaceAnimation}>
              {text("Заменить", "Replace")}
            </button>
            <SceneNumberField
              label={text("Начало, с", "Start, s")}
              value={clip.start}
              min={Math.min(clip.start, move.min)}
              max={Math.max(clip.start, move.max)}
              step={0.1}
              onGestureStart={props.editing.beginGesture}
              onGestureEnd={props.editing.endGesture}
              onChange={(start) => editClip({ start })}
            />
            <SceneNumberField
              label={text("Длина, с", "Length, s")}
              value={clip.length}
              min={Math.max(0.1, Math.min(clip.length, trim.end.min - clip.start))}
              max={trim.end.max - clip.start}
              step={0.1}
              onGestureStart={props.editing.beginGesture}
              onGestureEnd={props.editing.endGesture}
              onChange={(length) => editClip({ length, blend: Math.min(clip.blend, length) })}
            />
            <SceneNumberField
              label={text("Обрезка, с", "Trim in, s")}
              value={clip.trim}
              min={0}
              max={Math.max(clip.trim, (D ?? 120) - 0.001)}
              step={0.1}
              onGestureStart={props.editing.beginGesture}
              onGestureEnd={props.editing.endGesture}
              onChange={(value) => {
                const { loopFrom: _loopFrom, ...rest } = clip;
                const document = props.editing.current();
                const now = document.actors.find((entry) => entry.id === actor.id);
                if (!now) return;
                const next = actorClips(now).map((entry) => (entry.id === clip.id ? { ...rest, trim: value } : entry));
                props.editing.apply(setActorClips(document, actor.id, next));
              }}
            />
            <SceneNumberField
              label={text("Скорость", "Speed")}
              value={clip.speed}
              min={0.1}
              max={4}
              step={0.1}
              onGestureStart={props.editing.beginGesture}
              onGestureEnd={props.editing.endGesture}
              onChange={(speed) => editClip({ speed })}
            />
            {showBlend ? (
              <SceneNumberField
                label={text("Переход, с", "Blend in, s")}
                value={clip.blend}
                min={0}
                max={Math.min(2, clip.length)}
                step={0.05}
                onGestureStart={props.editing.beginGesture}
                onGestureEnd={props.editing.endGesture}
                onChange={(blend) => editClip({ blend })}
              />
            ) : null}
            <label className="scene-check">
              <input type="checkbox" checked={clip.loop} onChange={(event) => editClip({ loop: event.target.checked })} />
              {text("Повторять внутри клипа", "Loop within the clip")}
            </label>
          </div>
        ) : null}
      </section>
    </div>
  );
}
