// The scene page: saved loadouts placed on one floor, each with a clip track on a shared timeline.
// Every edit goes through one apply step that keeps the undo history.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useLanguage, useText, type Preferences, type ServerContext } from "../../shared";
import type { CatalogItem } from "../../model/catalog/items";
import { loadoutColor } from "../../model/loadouts/loadoutColor";
import { cutText } from "../loadouts/loadoutNames";
import type { AgentLoadout, AnimationChoice } from "../../model/loadouts/loadoutRecord";
import { refreshCacheStatus, useCacheStatus } from "../settings/cacheSettings";
import { frostOf, setFrostOf, strokeFrost } from "../../model/frost/frostRecord";
import type { FrostStrokeHandler } from "../../viewer/frost/frostBrushBinding";
import type { FrostBrush } from "../studio/FrostPanel";
import { actorSurfaceRecord, withSurfaceRecord } from "./actorCosmetics";
import { ActorFrostSection } from "./ActorFrostSection";
import { ActorInspector, type TransformMode } from "./ActorInspector";
import { actorAssetKey } from "./preparedActors";
import { loadSceneAssembly, type ActorStage, type AssembledActor, type SceneAssembly } from "./sceneAssemblyPort";
import { AddLoadoutDialog, AnimationDialog, LeaveSceneDialog } from "./SceneDialogs";
import {
  MAX_ACTORS, MAX_CLIPS, SCENE_NAME_LIMIT, UNTITLED_SCENE, actorClips, animationKey, newScene, type SceneDocument,
} from "../../model/scenes/sceneDocument";
import { addActor, appendedClip, duplicateActor, patchActor, removeActor, setActorClips } from "./sceneEdits";
import { beginGesture, emptyHistory, endGesture, recordEdit, undoEdit, type SceneHistory } from "./sceneHistory";
import { SceneStage } from "./SceneStage";
import { SceneTimeline } from "./SceneTimeline";
import { isValidScene } from "./sceneValidation";
import { CLIP_GAP, clipEnd, splitClip } from "../../model/scenes/timeline";

export interface SceneEditorProps {
  active: boolean;
  document: SceneDocument;
  onChange: (document: SceneDocument) => void;
  loadouts: readonly AgentLoadout[];
  saved: readonly SceneDocument[];
  catalog: ReadonlyMap<string, CatalogItem>;
  source: ServerContext;
  preferences: Pick<Preferences, "theme">;
  /** Stores the scene; throws when the store refuses. */
  onSave: (document: SceneDocument) => void;
  /** Absent while the export dialog is not available. */
  onExport?: (document: SceneDocument) => void;
  /** Absent while the share dialog is not available. */
  onShare?: (document: SceneDocument) => void;
  onBrowse: () => void;
  onCacheSettings: () => void;
  onMessage: (text: string) => void;
  /** The animation favourites, shared with the studio's browser. */
  animationFavorites: ReadonlySet<string>;
  toggleAnimationFavorite: (id: string) => void;
}

export const SNAP_CHOICES: Record<TransformMode, readonly number[]> = {
  translate: [0.01, 0.05, 0.1, 0.23, 0.5, 1],
  rotate: [1, 5, 10, 15, 30, 45, 90],
  scale: [0.01, 0.05, 0.1, 0.25, 0.5, 1],
};
const START_SNAPS: Record<TransformMode, number> = { translate: 0.23, rotate: 5, scale: 0.05 };

interface Prepared {
  key: string;
  asset: AssembledActor;
}

/** Loadout colours as the user sees them: the saved loadout's when it still exists. */
function actorColors(document: SceneDocument, loadouts: readonly AgentLoadout[]): Map<string, string> {
  const saved = new Map(loadouts.map((loadout) => [loadout.id, loadout]));
  return new Map(document.actors.map((actor) => [actor.id, loadoutColor(saved.get(actor.loadout.id) ?? actor.loadout)]));
}

function withColors(document: SceneDocument, colors: ReadonlyMap<string, string>): SceneDocument {
  return { ...document, actors: document.actors.map((actor) => ({ ...actor, loadout: { ...actor.loadout, color: colors.get(actor.id) ?? loadoutColor(actor.loadout) } })) };
}

function typingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement) return target.type !== "range" && target.type !== "checkbox";
  return target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement || target.isContentEditable || target.getAttribute("role") === "combobox";
}

export function SceneEditor(props: SceneEditorProps) {
  const { active, document: scene, onChange, onMessage } = props;
  const text = useText();
  const language = useLanguage();
  const current = useRef(scene);
  current.current = scene;
  const [history, setHistory] = useState<SceneHistory>(emptyHistory);
  const historyRef = useRef(history);
  historyRef.current = history;
  const [selectedActorId, setSelectedActorId] = useState<string | null>(scene.actors[0]?.id ?? null);
  const [selectedClipId, setSelectedClipId] = useState<string | null>(null);
  const [mode, setMode] = useState<TransformMode>("translate");
  const [space, setSpace] = useState<"world" | "local">("world");
  const [magnetic, setMagnetic] = useState(false);
  const [snaps, setSnaps] = useState(START_SNAPS);
  const [snapping, setSnapping] = useState<Record<TransformMode, boolean>>({ translate: false, rotate: false, scale: false });
  const [playing, setPlaying] = useState(false);
  const playhead = useRef(0);
  const [shownTime, setShownTime] = useState(0);
  const [dialog, setDialog] = useState<null | "add" | "animation" | "replace" | "saved">(null);
  const [leaving, setLeaving] = useState<{ next: SceneDocument; error: string | null } | null>(null);
  const [assembly, setAssembly] = useState<SceneAssembly | null>(null);
  const [prepared, setPrepared] = useState<ReadonlyMap<string, Prepared>>(new Map());
  const [preparation, setPreparation] = useState<{ text: string; percent: number } | null>(null);
  const [prepareError, setPrepareError] = useState<string | null>(null);
  const [retry, setRetry] = useState(0);
  const preparing = useRef<AbortController | null>(null);
  // Preset clips by agent, learnt from prepared models; they outlive a rebuild of the actor.
  const presetsByAgent = useRef(new Map<string, string[]>());
  const [frostOpen, setFrostOpen] = useState(false);
  const [frostBrush, setBrushState] = useState<FrostBrush | null>(null);
  // Choosing a brush stops playback.
  const setFrostBrush = useCallback((brush: FrostBrush | null) => {
    if (brush) setPlaying(false);
    setBrushState(brush);
  }, []);

  const colors = useMemo(() => actorColors(scene, props.loadouts), [scene, props.loadouts]);
  const selectedActor = scene.actors.find((actor) => actor.id === selectedActorId) ?? scene.actors[0] ?? null;
  const selectedClips = selectedActor ? actorClips(selectedActor) : [];
  const selectedClip = selectedClips.find((clip) => clip.id === selectedClipId) ?? selectedClips[0] ?? null;
  // The brush paints the selected actor only: another selection drops it.
  const brushActorId = selectedActor?.id ?? null;
  useEffect(() => setBrushState(null), [brushActorId]);
  const names = useMemo(() => new Map([...props.catalog].map(([id, item]) => [id, item.name])), [props.catalog]);

  const durations = useMemo(() => {
    const map = new Map<string, number>();
    for (const entry of prepared.values()) for (const [key, clip] of entry.asset.clips) map.set(key, clip.duration);
    return map;
  }, [prepared]);
  const notices = useMemo(() => [...new Set([...prepared.values()].flatMap((entry) => entry.asset.notices))], [prepared]);
  const allPrepared = scene.actors.length > 0 && scene.actors.every((actor) => prepared.get(actor.id)?.key === actorAssetKey(actor, props.source));

  const setTime = useCallback((time: number) => {
    playhead.current = time;
    setShownTime(time);
    setPlaying(false);
  }, []);

  // The one apply step: every change of the document passes here.
  const apply = useCallback(
    (next: SceneDocument) => {
      const recorded = recordEdit(historyRef.current, current.current, next);
      if (!recorded) return;
      historyRef.current = recorded;
      setHistory(recorded);
      current.current = next;
      onChange(next);
    },
    [onChange],
  );
  const startGesture = useCallback(() => {
    historyRef.current = beginGesture(historyRef.current, current.current);
    setHistory(historyRef.current);
  }, []);
  const finishGesture = useCallback(() => {
    historyRef.current = endGesture(historyRef.current, current.current);
    setHistory(historyRef.current);
  }, []);
  const undo = useCallback(() => {
    const step = undoEdit(historyRef.current);
    if (!step) return;
    historyRef.current = step.history;
    setHistory(step.history);
    const restored = step.document;
    setSelectedActorId((id) => (restored.actors.some((actor) => actor.id === id) ? id : (restored.actors[0]?.id ?? null)));
    playhead.current = Math.min(playhead.current, restored.duration);
    setShownTime(playhead.current);
    setPlaying(false);
    current.current = restored;
    onChange(restored);
  }, [onChange]);

  // Another scene resets history, playback and selection.
  const openedId = useRef(scene.id);
  useEffect(() => {
    if (openedId.current === scene.id) return;
    openedId.current = scene.id;
    historyRef.current = emptyHistory();
    setHistory(historyRef.current);
    setPlaying(false);
    playhead.current = 0;
    setShownTime(0);
    setSelectedActorId(scene.actors[0]?.id ?? null);
    setSelectedClipId(null);
  }, [scene]);

  // Playback: the playhead lives outside React and reaches the display at most 30 times a second.
  useEffect(() => {
    if (!playing || !active) return;
    let frame = 0;
    let last = performance.now();
    let shown = 0;
    const tick = (now: number) => {
      // A frame's time stamp may precede the moment playback started: never step back.
      const step = Math.min(0.1, Math.max(0, (now - last) / 1000));
      last = now;
      const duration = current.current.duration;
      playhead.current = (playhead.current + step) % duration;
      if (now - shown >= 1000 / 30) {
        shown = now;
        setShownTime(playhead.current);
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [playing, active]);
  useEffect(() => {
    if (!active) setPlaying(false);
  }, [active]);

  // Preparation of actors through the scene assembly chunk.
  useEffect(() => {
    let live = true;
    loadSceneAssembly().then(
      (loaded) => live && setAssembly(loaded),
      (error: unknown) => live && setPrepareError(error instanceof Error ? error.message : String(error)),
    );
    return () => {
      live = false;
    };
  }, []);
  const keys = scene.actors.map((actor) => `${actor.id}=${actorAssetKey(actor, props.source)}`).join("\n");
  const preparedRef = useRef(prepared);
  preparedRef.current = prepared;
  useEffect(() => {
    if (!assembly) return;
    const controller = new AbortController();
    preparing.current = controller;
    const actors = current.current.actors;
    const kept = new Map<string, Prepared>();
    for (const [id, entry] of preparedRef.current) {
      const actor = actors.find((candidate) => candidate.id === id);
      if (actor && actorAssetKey(actor, props.source) === entry.key) kept.set(id, entry);
      else entry.asset.release();
    }
    setPrepared(kept);
    setPrepareError(null);
    const missing = actors.filter((actor) => !kept.has(actor.id));
    // An actor that cannot be prepared leaves the ones after it to be prepared all the same.
    const failures: string[] = [];
    void (async () => {
      for (const [index, actor] of missing.entries()) {
        const total = 4 + 2 * new Set(actorClips(actor).map((clip) => animationKey(clip.animation))).size;
        const report = (stage: string, step: number) =>
          setPreparation({
            text: `${stage} · ${text("Комплект", "Loadout")} ${index + 1}/${missing.length} · ${text("Этап", "Step")} ${step}/${total}`,
            percent: Math.floor((100 * (index + step / total)) / missing.length),
          });
        report(text("Модель агента", "Agent model"), 0);
        try {
          const asset = await assembly.assembleActor(actor, props.catalog, props.source, language, controller.signal, (stage, step) => report(stageLabel(stage, text), step), true);
          if (controller.signal.aborted) {
            asset.release();
            return;
          }
          const key = actorAssetKey(actor, props.source);
          presetsByAgent.current.set(actor.loadout.agentId, asset.presets);
          setPrepared((map) => new Map(map).set(actor.id, { key, asset }));
        } catch (error) {
          if (controller.signal.aborted) return;
          failures.push(error instanceof Error ? error.message : String(error));
          setPrepareError(failures.join(" "));
        }
      }
      setPreparation(null);
    })();
    return () => controller.abort();
    // The joined keys stand for the actors' models.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [assembly, keys, props.catalog, retry]);
  useEffect(
    () => () => {
      for (const entry of preparedRef.current.values()) entry.asset.release();
    },
    [],
  );

  // The asset cache alert, with a server source only.
  const serverSource = props.source.server !== null || props.source.clientOnly;
  const cache = useCacheStatus(active && serverSource);
  useEffect(() => {
    if (!active || !serverSource) return;
    const capacity = () => refreshCacheStatus();
    globalThis.addEventListener?.("velmora:cache-capacity", capacity);
    return () => globalThis.removeEventListener?.("velmora:cache-capacity", capacity);
  }, [active, serverSource]);
  const cacheFull =
    serverSource && cache.status !== null && (cache.status.capacityReached || cache.status.usedBytes >= 0.98 * cache.status.limitGb * 1_073_741_824);

  // Edits.
  const chooseLoadout = (loadout: AgentLoadout) => {
    const next = addActor(current.current, loadout);
    apply(next);
    setSelectedActorId(next.actors[next.actors.length - 1]?.id ?? null);
    setSelectedClipId(null);
    setDialog(null);
  };
  const removeSelectedClip = () => {
    if (!selectedActor || !selectedClip) return;
    setPlaying(false);
    const index = selectedClips.indexOf(selectedClip);
    const rest = selectedClips.filter((clip) => clip !== selectedClip);
    apply(setActorClips(current.current, selectedActor.id, rest));
    setSelectedClipId((rest[index] ?? rest[index - 1])?.id ?? null);
  };
  const splitSource = selectedClip ? durations.get(animationKey(selectedClip.animation)) : undefined;
  const splitAllowed = (() => {
    if (!selectedActor || !selectedClip || selectedClips.length >= MAX_CLIPS || splitSource === undefined) return false;
    const index = selectedClips.indexOf(selectedClip);
    const t = shownTime;
    const previous = selectedClips[index - 1];
    const next = selectedClips[index + 1];
    if (previous && t < clipEnd(previous) + CLIP_GAP) return false;
    if (next && t > next.start - CLIP_GAP) return false;
    return t - selectedClip.start >= 0.1 && clipEnd(selectedClip) - t >= 0.1;
  })();
  const split = () => {
    if (!splitAllowed || !selectedActor || !selectedClip || splitSource === undefined) return;
    const parts = splitClip(selectedClip, playhead.current, crypto.randomUUID(), splitSource);
    if (!parts) return;
    const clips = selectedClips.flatMap((clip) => (clip === selectedClip ? parts : [clip]));
    const next = setActorClips(current.current, selectedActor.id, clips);
    if (!isValidScene(next)) return;
    setPlaying(false);
    apply(next);
    setSelectedClipId(parts[1].id);
  };
  const chooseAnimation = (animation: AnimationChoice) => {
    if (!selectedActor) return;
    const actor = current.current.actors.find((entry) => entry.id === selectedActor.id);
    if (!actor) return;
    if (dialog === "replace" && selectedClip) {
      const clips = actorClips(actor).map((clip) => {
        if (clip.id !== selectedClip.id) return clip;
        const { loopFrom: _loopFrom, ...rest } = clip;
        return { ...rest, animation, trim: 0 };
      });
      apply(setActorClips(current.current, actor.id, clips));
    } else {
      const clip = appendedClip(actor, animation, crypto.randomUUID());
      apply(setActorClips(current.current, actor.id, [...actorClips(actor), clip]));
      setSelectedClipId(clip.id);
    }
    setDialog(null);
  };

  const savedCopy = props.saved.find((entry) => entry.id === scene.id);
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
    if (typed === undefined || typed === shownName(current.current)) return current.current;
    apply({ ...current.current, name: cutText(typed, SCENE_NAME_LIMIT) });
    return current.current;
  };
  const save = (document = withFieldName()): boolean => {
    const colored = withColors(document, colors);
    try {
      props.onSave(colored);
      apply(colored);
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
    setDialog(null);
  };

  // A stroke changes the painted surface's record in the actor's own loadout copy.
  const onFrostStroke: FrostStrokeHandler = (target, stroke) => {
    const document = current.current;
    const actor = document.actors.find((entry) => entry.id === brushActorId);
    if (!actor || target.surface === "item") return;
    const record = actorSurfaceRecord(actor.loadout, target.surface);
    const painted = setFrostOf(record, target, strokeFrost(frostOf(record, target.slot), stroke));
    apply(patchActor(document, actor.id, { loadout: withSurfaceRecord(actor.loadout, target.surface, painted) }));
  };
  useEffect(() => {
    if (!active || !frostBrush) return;
    const escape = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || globalThis.document?.querySelector("dialog[open]")) return;
      event.preventDefault();
      event.stopPropagation();
      setBrushState(null);
    };
    globalThis.addEventListener("keydown", escape, { capture: true });
    return () => globalThis.removeEventListener("keydown", escape, { capture: true });
  }, [active, frostBrush]);

  // Keyboard shortcuts while the page is shown and nothing else has the keys.
  const keyState = useRef({ undo, split, removeSelectedClip, allPrepared, dialogOpen: false });
  keyState.current = { undo, split, removeSelectedClip, allPrepared, dialogOpen: dialog !== null || leaving !== null };
  useEffect(() => {
    if (!active) return;
    const pressed = (event: KeyboardEvent) => {
      const now = keyState.current;
      if (event.repeat || event.altKey || event.isComposing || now.dialogOpen || typingTarget(event.target)) return;
      if (globalThis.document?.querySelector("dialog[open]")) return;
      const key = event.key.toLowerCase();
      if ((event.ctrlKey || event.metaKey) && !event.shiftKey && key === "z") {
        event.preventDefault();
        now.undo();
        return;
      }
      if (event.ctrlKey || event.metaKey) return;
      if (key === "w") setMode("translate");
      else if (key === "r") setMode("rotate");
      else if (key === "s") setMode("scale");
      else if (key === "c") now.split();
      else if (key === "delete") now.removeSelectedClip();
      else if (key === " " && now.allPrepared) {
        event.preventDefault();
        setPlaying((value) => !value);
      }
    };
    globalThis.addEventListener("keydown", pressed);
    return () => globalThis.removeEventListener("keydown", pressed);
  }, [active]);

  return (
    <section className="scene-editor" aria-label={text("Сцена", "Scene")}>
      <header className="scene-header">
        <h1>
          {text("Сцена", "Scene")} <span className="scene-count">{`${scene.actors.length}/${MAX_ACTORS} ${text("компл.", "loadouts")}`}</span>
        </h1>
        <input
          ref={titleField}
          className="scene-title"
          defaultValue={nameShown}
          maxLength={SCENE_NAME_LIMIT}
          placeholder={text("Название сцены", "Scene name")}
          aria-label={text("Название сцены", "Scene name")}
          onFocus={startGesture}
          onBlur={finishGesture}
          onKeyDown={(event) => event.key === "Enter" && event.currentTarget.blur()}
          onChange={(event) => apply({ ...current.current, name: cutText(event.target.value, SCENE_NAME_LIMIT) })}
        />
        <button type="button" onClick={() => open(newScene())}>
          {text("Новая сцена", "New scene")}
        </button>
        <button type="button" disabled={scene.actors.length === 0 || !named} onClick={() => save()}>
          {text("Сохранить", "Save")}
        </button>
        {props.onShare ? (
          <button type="button" disabled={scene.actors.length === 0 || !named} onClick={() => props.onShare?.(withColors(withFieldName(), colors))}>
            {text("Поделиться сценой", "Share scene")}
          </button>
        ) : null}
        {props.onExport ? (
          <button type="button" disabled={!allPrepared || !named} onClick={() => props.onExport?.(withColors(withFieldName(), colors))}>
            {text("Экспорт", "Export")}
          </button>
        ) : null}
        <button type="button" onClick={() => setDialog(dialog === "saved" ? null : "saved")} aria-expanded={dialog === "saved"}>
          {text("Сохранённые сцены", "Saved scenes")}
        </button>
      </header>
      {dialog === "saved" ? (
        <ul className="scene-saved-list">
          {props.saved.map((entry) => (
            <li key={entry.id}>
              <button type="button" onClick={() => open(structuredClone(entry))}>
                {`${entry.name} · ${entry.actors.length} ${text("агентов", "agents")}`}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {cacheFull ? (
        <div className="scene-cache-alert" role="alert">
          {text(
            "Кэш заполнен или близок к лимиту. Увеличьте объём, чтобы сохранить больше ресурсов офлайн.",
            "The cache is at or near capacity. Increase the limit to keep more resources offline.",
          )}
          <button type="button" onClick={props.onCacheSettings}>
            {text("Настройки кэша", "Cache settings")}
          </button>
        </div>
      ) : null}
      <div className="scene-body">
        <aside className="scene-actors">
          <div className="scene-actor-buttons">
            <button type="button" disabled={scene.actors.length >= MAX_ACTORS} onClick={() => setDialog("add")} aria-label={text("Добавить", "Add")} title={text("Добавить", "Add")}>
              +
            </button>
            <button type="button" disabled={!selectedActor || scene.actors.length >= MAX_ACTORS} onClick={() => {
              if (!selectedActor) return;
              const next = duplicateActor(current.current, selectedActor.id);
              apply(next);
              setSelectedActorId(next.actors[next.actors.length - 1]?.id ?? null);
            }}>
              {text("Копия", "Duplicate")}
            </button>
            <button type="button" disabled={!selectedActor} onClick={() => {
              if (!selectedActor) return;
              const next = removeActor(current.current, selectedActor.id);
              apply(next);
              setSelectedActorId(next.actors[0]?.id ?? null);
            }}>
              {text("Удалить", "Remove")}
            </button>
          </div>
          <ul className="scene-actor-list">
            {scene.actors.map((actor) => (
              <li key={actor.id}>
                <button type="button" aria-pressed={actor.id === selectedActor?.id} style={{ borderColor: colors.get(actor.id) }} onClick={() => setSelectedActorId(actor.id)}>
                  {actor.loadout.name}
                </button>
              </li>
            ))}
          </ul>
          {selectedActor ? (
            <>
              <div className="scene-tools" role="group" aria-label={text("Инструменты", "Tools")}>
                {(["translate", "rotate", "scale"] as const).map((entry) => (
                  <button key={entry} type="button" aria-pressed={mode === entry} onClick={() => setMode(entry)}>
                    {entry === "translate" ? "W" : entry === "rotate" ? "R" : "S"}
                  </button>
                ))}
                <button type="button" aria-pressed={space === "local"} onClick={() => setSpace(space === "world" ? "local" : "world")}>
                  {space === "world" ? text("Мир", "World") : text("Локально", "Local")}
                </button>
                <label>
                  <input type="checkbox" checked={magnetic} onChange={(event) => setMagnetic(event.target.checked)} />
                  {text("Магнит", "Magnetic")}
                </label>
                <label>
                  <input type="checkbox" checked={snapping[mode]} onChange={(event) => setSnapping({ ...snapping, [mode]: event.target.checked })} />
                  {text("Привязка", "Snap")}
                </label>
                <select value={snaps[mode]} aria-label={text("Шаг привязки", "Snap step")} onChange={(event) => setSnaps({ ...snaps, [mode]: Number(event.target.value) })}>
                  {SNAP_CHOICES[mode].map((value) => (
                    <option key={value} value={value}>
                      {value}
                    </option>
                  ))}
                </select>
              </div>
              <ActorInspector
                actor={selectedActor}
                mode={mode}
                snap={snaps[mode]}
                selectedClipId={selectedClip?.id ?? null}
                durations={durations}
                current={() => current.current}
                apply={apply}
                beginGesture={startGesture}
                endGesture={finishGesture}
                selectClip={setSelectedClipId}
                addAnimation={() => setDialog("animation")}
                replaceAnimation={() => setDialog("replace")}
                removeClip={removeSelectedClip}
              />
              <ActorFrostSection
                actor={selectedActor}
                names={names}
                open={frostOpen}
                setOpen={setFrostOpen}
                brush={frostBrush}
                setBrush={setFrostBrush}
                current={() => current.current}
                apply={apply}
              />
            </>
          ) : null}
        </aside>
        <div className="scene-stage-area">
          {scene.actors.length === 0 ? (
            <div className="scene-empty">
              <h2>{text("Соберите свою сцену", "Build your scene")}</h2>
              <p>{text("Добавьте комплекты из Избранного. Разместите агентов и объедините их анимации.", "Bring in your favorite loadouts. Arrange the agents and combine their animations.")}</p>
              <button type="button" onClick={() => setDialog("add")}>
                {text("Добавить комплект", "Add a loadout")}
              </button>
            </div>
          ) : null}
          <SceneStage
            active={active}
            theme={props.preferences.theme}
            document={scene}
            prepared={prepared}
            assembly={assembly}
            selectedActorId={selectedActor?.id ?? null}
            colors={colors}
            playhead={playhead}
            select={setSelectedActorId}
            mode={mode}
            space={space}
            magnetic={magnetic}
            snaps={snaps}
            snapping={snapping}
            frostBrush={frostBrush}
            onFrostStroke={onFrostStroke}
            dragStarted={() => setPlaying(false)}
            transformed={(actorId, transform) => apply(patchActor(current.current, actorId, transform))}
          />
          {preparation ? (
            <div className="scene-preparation">
              <span>{preparation.text}</span>
              <progress aria-label={text("Загрузка комплектов", "Preparing loadouts")} title={text("Доля завершённых этапов", "Share of completed steps")} max={100} value={preparation.percent} />
              <button type="button" onClick={() => {
                // The actors prepared so far stay; the rest waits for the next change or a retry.
                preparing.current?.abort();
                setPreparation(null);
                onMessage(text("Подготовка отменена.", "Preparation cancelled."));
              }}>
                {text("Отмена", "Cancel")}
              </button>
            </div>
          ) : null}
          {notices.length > 0 ? (
            <p className="scene-prepare-notice" role="status">
              {notices.join(" ")}
            </p>
          ) : null}
          {prepareError ? (
            <div className="scene-prepare-error" role="alert">
              <span>{prepareError}</span>
              <button type="button" onClick={() => setRetry((count) => count + 1)}>
                {text("Повторить", "Retry")}
              </button>
            </div>
          ) : null}
        </div>
      </div>
      <SceneTimeline
        document={scene}
        selectedActorId={selectedActor?.id ?? null}
        selectedClipId={selectedClip?.id ?? null}
        time={shownTime}
        playing={playing}
        canPlay={allPrepared}
        canUndo={history.past.length > 0 && history.gesture === null}
        canSplit={splitAllowed}
        canDelete={selectedClip !== null}
        durations={durations}
        colors={colors}
        togglePlay={() => setPlaying((value) => !value)}
        undo={undo}
        split={split}
        deleteClip={removeSelectedClip}
        setTime={setTime}
        select={(actorId, clipId) => {
          setSelectedActorId(actorId);
          if (clipId) setSelectedClipId(clipId);
        }}
        apply={apply}
        current={() => current.current}
        beginGesture={startGesture}
        endGesture={finishGesture}
        stopPlayback={() => setPlaying(false)}
      />
      {dialog === "add" ? (
        <AddLoadoutDialog loadouts={props.loadouts} catalog={props.catalog} choose={chooseLoadout} browse={props.onBrowse} close={() => setDialog(null)} />
      ) : null}
      {(dialog === "animation" || dialog === "replace") && selectedActor ? (
        <AnimationDialog
          actor={selectedActor}
          catalog={props.catalog}
          source={props.source}
          offeredPresets={presetsByAgent.current.get(selectedActor.loadout.agentId)}
          selection={dialog === "replace" ? selectedClip?.animation ?? null : null}
          favorites={props.animationFavorites}
          toggleFavorite={props.toggleAnimationFavorite}
          choose={chooseAnimation}
          close={() => setDialog(null)}
        />
      ) : null}
      {leaving ? (
        <LeaveSceneDialog
          error={leaving.error}
          close={() => setLeaving(null)}
          discardAndOpen={() => {
            onChange(leaving.next);
            setLeaving(null);
          }}
          saveAndOpen={() => {
            if (!named || !save()) {
              setLeaving({ ...leaving, error: text("Не удалось сохранить сцену.", "Could not save the scene.") });
              return;
            }
            onChange(leaving.next);
            setLeaving(null);
          }}
        />
      ) : null}
    </section>
  );
}

function stageLabel(stage: ActorStage, text: (ru: string, en: string) => string): string {
  switch (stage) {
    case "equipment":
      return text("Оружие и перчатки", "Weapon and gloves");
    case "animation":
      return text("Анимация", "Animation");
    case "accessories":
      return text("Питомец и аксессуары", "Pet and accessories");
    case "motion":
      return text("Движение аксессуаров", "Accessory motion");
    case "materials":
      return text("Материалы", "Materials");
    default:
      return text("Модель агента", "Agent model");
  }
}
