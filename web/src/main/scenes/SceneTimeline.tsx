// The shared timeline: transport, scene length and time, and one lane of clip blocks per actor
// with drag handles for moving and trimming.
import { useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent } from "react";
import { Icon, useText } from "../../shared";
import { loadoutColor } from "../../model/loadouts/loadoutColor";
import { actorClips, MAX_DURATION, TIME_ALLOWANCE, type SceneActor, type SceneDocument } from "../../model/scenes/sceneDocument";
import { dragClip, latestClipEnd, setActorClips, type DragPart } from "./sceneEdits";
import { SceneNumberField } from "./SceneNumberField";
import type { SceneEditing } from "./useSceneHistory";
import { clipEnd, clipLoopMarks, clipMoveBounds, clipOverlap } from "../../model/scenes/timeline";

export interface SceneTimelineProps {
  document: SceneDocument;
  selectedActorId: string | null;
  selectedClipId: string | null;
  time: number;
  transport: TimelineTransport;
  durations: ReadonlyMap<string, number>;
  colors: ReadonlyMap<string, string>;
  setTime: (time: number) => void;
  select: (actorId: string, clipId?: string) => void;
  editing: SceneEditing;
  stopPlayback: () => void;
}

/** The transport bar's buttons and whether each can be used now. */
export interface TimelineTransport {
  playing: boolean;
  canPlay: boolean;
  canUndo: boolean;
  canSplit: boolean;
  canDelete: boolean;
  togglePlay: () => void;
  undo: () => void;
  split: () => void;
  deleteClip: () => void;
}

interface Drag {
  pointer: number;
  x: number;
  width: number;
  actor: SceneActor;
  index: number;
  part: DragPart;
}

const MIN_TIMELINE = 110;
const maxTimeline = () => 0.58 * (globalThis.innerHeight || 800);
const clampHeight = (value: number) => Math.round(Math.min(maxTimeline(), Math.max(MIN_TIMELINE, value)));

export function SceneTimeline(props: SceneTimelineProps) {
  const { document: scene, time, durations } = props;
  const text = useText();
  const drag = useRef<Drag | null>(null);
  // Unset means the style's default height.
  const [height, setHeight] = useState<number | null>(null);
  const section = useRef<HTMLElement>(null);
  const resize = useRef<{ pointer: number; y: number; height: number } | null>(null);
  const latest = latestClipEnd(scene);

  const startDrag = (event: ReactPointerEvent<HTMLElement>, actor: SceneActor, index: number, part: DragPart) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const lane = (event.currentTarget.closest(".scene-lane") as HTMLElement | null) ?? event.currentTarget;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { pointer: event.pointerId, x: event.clientX, width: Math.max(1, lane.getBoundingClientRect().width), actor, index, part };
    props.editing.beginGesture();
    props.stopPlayback();
    props.select(actor.id, actorClips(actor)[index].id);
  };
  const moveDrag = (event: ReactPointerEvent<HTMLElement>) => {
    const current = drag.current;
    if (!current || current.pointer !== event.pointerId) return;
    event.stopPropagation();
    const document = props.editing.current();
    const dt = ((event.clientX - current.x) * document.duration) / current.width;
    const clip = actorClips(current.actor)[current.index];
    const D = durations.get(`${clip.animation.source}:${clip.animation.clip}`);
    const clips = dragClip(current.actor, current.index, current.part, dt, document.duration, D);
    props.editing.apply(setActorClips(document, current.actor.id, clips));
  };
  const endDrag = () => {
    if (!drag.current) return;
    drag.current = null;
    props.editing.endGesture();
  };
  const nudge = (actor: SceneActor, index: number, delta: number) => {
    const clip = actorClips(actor)[index];
    const bounds = clipMoveBounds(actor, clip.id, scene.duration);
    const start = Math.min(Math.max(clip.start, bounds.max), Math.max(Math.min(clip.start, bounds.min), clip.start + delta));
    const clips = actorClips(actor).map((entry, at) => (at === index ? { ...entry, start } : entry));
    props.editing.apply(setActorClips(scene, actor.id, clips));
  };

  return (
    <section ref={section} className="scene-timeline" aria-label={text("Таймлайн", "Timeline")} style={height === null ? undefined : { height }}>
      <div
        className="scene-timeline-resize"
        role="separator"
        aria-orientation="horizontal"
        aria-label={text("Высота таймлайна", "Timeline height")}
        tabIndex={0}
        onDoubleClick={() => setHeight(null)}
        onKeyDown={(event) => {
          if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
          event.preventDefault();
          const now = height ?? section.current?.getBoundingClientRect().height ?? MIN_TIMELINE;
          setHeight(clampHeight(now + (event.key === "ArrowUp" ? 24 : -24)));
        }}
        onPointerDown={(event) => {
          if (event.button !== 0) return;
          event.currentTarget.setPointerCapture?.(event.pointerId);
          resize.current = { pointer: event.pointerId, y: event.clientY, height: height ?? section.current?.getBoundingClientRect().height ?? MIN_TIMELINE };
        }}
        onPointerMove={(event) => {
          const start = resize.current;
          if (start && start.pointer === event.pointerId) setHeight(clampHeight(start.height + start.y - event.clientY));
        }}
        onLostPointerCapture={() => (resize.current = null)}
      />
      <div className="scene-timeline-header">
        <button type="button" disabled={!props.transport.canPlay} onClick={props.transport.togglePlay} title={props.transport.playing ? text("Пауза", "Pause") : text("Играть", "Play")}>
          <Icon name={props.transport.playing ? "pause" : "play"} size={14} />
          {props.transport.playing ? text("Пауза", "Pause") : text("Играть", "Play")}
        </button>
        <button type="button" disabled={!props.transport.canUndo} onClick={props.transport.undo} aria-label={text("Отменить действие (Ctrl+Z)", "Undo edit (Ctrl+Z)")} title={text("Отменить действие (Ctrl+Z)", "Undo edit (Ctrl+Z)")}>
          <Icon name="reset" size={14} />
        </button>
        <button type="button" disabled={!props.transport.canSplit} onClick={props.transport.split} aria-label={text("Разрезать у курсора (C)", "Split at playhead (C)")} title={text("Разрезать у курсора (C)", "Split at playhead (C)")}>
          <Icon name="blades" size={14} />
        </button>
        <button type="button" disabled={!props.transport.canDelete} onClick={props.transport.deleteClip} aria-label={text("Удалить выбранный клип (Del)", "Delete selected clip (Del)")} title={text("Удалить выбранный клип (Del)", "Delete selected clip (Del)")}>
          <Icon name="bin" size={14} />
        </button>
        <button type="button" onClick={() => props.setTime(0)} aria-label={text("В начало", "Rewind")} title={text("В начало", "Rewind")}>
          <Icon name="arrowBack" size={14} />
        </button>
        <output className="scene-time" aria-label={text("Время", "Time")}>{`${time.toFixed(2)} / ${scene.duration.toFixed(2)} s`}</output>
        <SceneNumberField
          label={text("Длина сцены, с", "Scene length, s")}
          value={scene.duration}
          min={Math.max(0.1, latest)}
          max={MAX_DURATION}
          step={1}
          onGestureStart={props.editing.beginGesture}
          onGestureEnd={props.editing.endGesture}
          onChange={(duration) => {
            props.editing.apply({ ...props.editing.current(), duration });
            if (time > duration) props.setTime(duration);
          }}
        />
      </div>
      <input
        className="scene-scrubber"
        type="range"
        aria-label={text("Кадр сцены", "Scene time")}
        min={0}
        max={scene.duration}
        step={0.001}
        value={Math.min(time, scene.duration)}
        onChange={(event) => props.setTime(Number(event.target.value))}
      />
      <div className="scene-lanes">
        {scene.actors.map((actor) => {
          const clips = actorClips(actor);
          const overlapping = clips.some((clip, index) => clipOverlap(clips[index - 1], clip) > TIME_ALLOWANCE);
          return (
            <div key={actor.id} className="scene-row" data-selected={actor.id === props.selectedActorId || undefined}>
              <button type="button" className="scene-row-name" style={{ "--actor-color": props.colors.get(actor.id) ?? loadoutColor(actor.loadout) } as CSSProperties} onClick={() => props.select(actor.id)}>
                {actor.loadout.name}
              </button>
              <div
                className="scene-lane"
                data-overlapping={overlapping || undefined}
                onPointerDown={(event) => {
                  if (event.button !== 0 || event.target !== event.currentTarget) return;
                  const box = event.currentTarget.getBoundingClientRect();
                  props.select(actor.id);
                  props.setTime(Math.min(scene.duration, Math.max(0, ((event.clientX - box.left) / Math.max(1, box.width)) * scene.duration)));
                }}
              >
                {clips.map((clip, index) => {
                  const blendZone = clipOverlap(clips[index - 1], clip) || (index > 0 ? clip.blend : 0);
                  const D = durations.get(`${clip.animation.source}:${clip.animation.clip}`);
                  const marks = D !== undefined ? clipLoopMarks(clip, D) : null;
                  const style = {
                    left: `${(clip.start / scene.duration) * 100}%`,
                    width: `${(clip.length / scene.duration) * 100}%`,
                    "--blend": `${(blendZone / clip.length) * 100}%`,
                    ...(marks ? { "--loop-first": `${marks.first}%`, "--loop-period": `${marks.period}%` } : {}),
                  } as CSSProperties;
                  const title = `${clip.animation.label} · ${clip.start.toFixed(2)}–${clipEnd(clip).toFixed(2)}`;
                  return (
                    <div
                      key={clip.id}
                      className="scene-clip"
                      data-sublane={index % 2}
                      data-selected={(actor.id === props.selectedActorId && clip.id === props.selectedClipId) || undefined}
                      style={style}
                      title={title}
                      tabIndex={0}
                      role="button"
                      aria-label={`${text("Клип", "Clip")} ${index + 1}: ${clip.animation.label}`}
                      onPointerDown={(event) => startDrag(event, actor, index, "body")}
                      onPointerMove={moveDrag}
                      onLostPointerCapture={endDrag}
                      onPointerUp={endDrag}
                      onKeyDown={(event) => {
                        if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
                          event.preventDefault();
                          nudge(actor, index, event.key === "ArrowLeft" ? -0.1 : 0.1);
                        }
                      }}
                    >
                      <span
                        className="scene-clip-handle scene-clip-handle--start"
                        title={text("Потяните начало клипа", "Drag to trim the start")}
                        onPointerDown={(event) => startDrag(event, actor, index, "start")}
                        onPointerMove={moveDrag}
                        onLostPointerCapture={endDrag}
                        onPointerUp={endDrag}
                      />
                      <span className="scene-clip-label">{`${text("Клип", "Clip")} ${index + 1}: ${clip.animation.label}`}</span>
                      <span
                        className="scene-clip-handle scene-clip-handle--end"
                        title={text("Потяните конец клипа", "Drag to trim the end")}
                        onPointerDown={(event) => startDrag(event, actor, index, "end")}
                        onPointerMove={moveDrag}
                        onLostPointerCapture={endDrag}
                        onPointerUp={endDrag}
                      />
                    </div>
                  );
                })}
                <span className="scene-playhead" style={{ left: `${(Math.min(time, scene.duration) / scene.duration) * 100}%` }} aria-hidden="true" />
              </div>
            </div>
          );
        })}
      </div>
    </section>
  );
}
