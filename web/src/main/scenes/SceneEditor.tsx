// The scene page: saved loadouts placed on one floor, each with a clip track on a shared timeline.
// A frame over hooks by concern (history, playback, preparation, selection, frost, saving, keys)
// and the panels they feed; every edit goes through the history's one apply step.
import { useEffect, useMemo, useRef, useState } from "react";
import { useText, type Preferences, type ServerContext } from "../../shared";
import type { CatalogItem } from "../../model/catalog/items";
import type { AgentLoadout } from "../../model/loadouts/loadoutRecord";
import { SceneActorPanel } from "./SceneActorPanel";
import { actorColors } from "./sceneColors";
import { AddLoadoutDialog, AnimationDialog, LeaveSceneDialog } from "./SceneDialogs";
import type { SceneDocument } from "../../model/scenes/sceneDocument";
import { patchActor } from "./sceneEdits";
import { SceneHeader } from "./SceneHeader";
import { EmptyScene, PreparationStatus, SceneCacheAlert } from "./SceneNotices";
import { SceneStage } from "./SceneStage";
import { SceneTimeline } from "./SceneTimeline";
import { useActorFrost } from "./useActorFrost";
import { useActorPreparation } from "./useActorPreparation";
import { useSceneHistory } from "./useSceneHistory";
import { useScenePlayback } from "./useScenePlayback";
import { useSceneSaving } from "./useSceneSaving";
import { useSceneSelection } from "./useSceneSelection";
import { useSceneShortcuts } from "./useSceneShortcuts";
import { useTransformTools } from "./useTransformTools";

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
  /** Takes the element on the stage that the page's toasts show in (null when it goes). */
  toastHost?: (element: HTMLElement | null) => void;
  /** The animation favourites, shared with the studio's browser. */
  animationFavorites: ReadonlySet<string>;
  toggleAnimationFavorite: (id: string) => void;
}

type SceneDialog = null | "add" | "animation" | "replace" | "saved";

export function SceneEditor(props: SceneEditorProps) {
  const { active, document: scene, onChange, onMessage } = props;
  const text = useText();
  const history = useSceneHistory(scene, onChange);
  const { editing } = history;
  const playback = useScenePlayback(active, editing.current);
  const preparation = useActorPreparation(scene, editing.current, props.catalog, props.source);
  const selection = useSceneSelection(scene, editing, playback, preparation.durations);
  const selectedActor = selection.actor;
  const tools = useTransformTools();
  const frost = useActorFrost(active, selectedActor?.id ?? null, editing, playback.stop);
  const [dialog, setDialog] = useState<SceneDialog>(null);
  const colors = useMemo(() => actorColors(scene, props.loadouts), [scene, props.loadouts]);
  const names = useMemo(() => new Map([...props.catalog].map(([id, item]) => [id, item.name])), [props.catalog]);
  const saving = useSceneSaving({ scene, saved: props.saved, colors, editing, onSave: props.onSave, onChange, onMessage });
  const openScene = (next: SceneDocument) => {
    saving.open(next);
    setDialog(null);
  };

  const undo = () => {
    const restored = history.undo();
    if (!restored) return;
    selection.keepIn(restored);
    playback.setTime(Math.min(playback.playhead.current, restored.duration));
  };
  // Another scene resets history, playback and selection.
  const openedId = useRef(scene.id);
  useEffect(() => {
    if (openedId.current === scene.id) return;
    openedId.current = scene.id;
    history.reset();
    playback.setTime(0);
    selection.reset(scene);
    // The scene's identity is what counts; the hooks' resets are stable in what they do.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scene]);

  const togglePlay = () => playback.setPlaying((value) => !value);
  useSceneShortcuts(active, {
    undo,
    split: selection.split,
    removeClip: selection.removeClip,
    setMode: tools.setMode,
    togglePlay: preparation.allPrepared ? togglePlay : null,
    dialogOpen: dialog !== null || saving.leaving !== null,
  });

  return (
    <section className="scene-editor" aria-label={text("Сцена", "Scene")}>
      <SceneHeader
        scene={scene}
        saved={props.saved}
        saving={saving}
        editing={editing}
        allPrepared={preparation.allPrepared}
        onShare={props.onShare}
        onExport={props.onExport}
        savedShown={dialog === "saved"}
        toggleSaved={() => setDialog(dialog === "saved" ? null : "saved")}
        openScene={openScene}
      />
      <SceneCacheAlert active={active} source={props.source} onCacheSettings={props.onCacheSettings} />
      <div className="scene-body">
        <SceneActorPanel
          scene={scene}
          selectedActor={selectedActor}
          selectedClipId={selection.clip?.id ?? null}
          colors={colors}
          durations={preparation.durations}
          names={names}
          editing={editing}
          tools={tools}
          frost={frost}
          selectActor={selection.selectActor}
          selectClip={selection.selectClip}
          removeClip={selection.removeClip}
          openDialog={setDialog}
        />
        <div className="scene-stage-area">
          {/* The page's toasts show here: at the window's bottom they would cover the timeline. */}
          <div className="toast-host scene-toast-host" ref={active ? props.toastHost : undefined} />
          {scene.actors.length === 0 ? <EmptyScene add={() => setDialog("add")} /> : null}
          <SceneStage
            active={active}
            theme={props.preferences.theme}
            document={scene}
            prepared={preparation.prepared}
            assembly={preparation.assembly}
            selectedActorId={selectedActor?.id ?? null}
            colors={colors}
            playhead={playback.playhead}
            select={selection.selectActor}
            tools={tools}
            frostBrush={frost.brush}
            onFrostStroke={frost.onStroke}
            dragStarted={playback.stop}
            transformed={(actorId, transform) => editing.apply(patchActor(editing.current(), actorId, transform))}
          />
          <PreparationStatus preparation={preparation} onMessage={onMessage} />
        </div>
      </div>
      <SceneTimeline
        document={scene}
        selectedActorId={selectedActor?.id ?? null}
        selectedClipId={selection.clip?.id ?? null}
        time={playback.shownTime}
        transport={{
          playing: playback.playing,
          canPlay: preparation.allPrepared,
          canUndo: history.canUndo,
          canSplit: selection.canSplit,
          canDelete: selection.clip !== null,
          togglePlay,
          undo,
          split: selection.split,
          deleteClip: selection.removeClip,
        }}
        durations={preparation.durations}
        colors={colors}
        setTime={playback.setTime}
        select={(actorId, clipId) => {
          selection.selectActor(actorId);
          if (clipId) selection.selectClip(clipId);
        }}
        editing={editing}
        stopPlayback={playback.stop}
      />
      {dialog === "add" ? (
        <AddLoadoutDialog
          loadouts={props.loadouts}
          catalog={props.catalog}
          choose={(loadout) => {
            selection.addLoadout(loadout);
            setDialog(null);
          }}
          browse={props.onBrowse}
          close={() => setDialog(null)}
        />
      ) : null}
      {(dialog === "animation" || dialog === "replace") && selectedActor ? (
        <AnimationDialog
          actor={selectedActor}
          catalog={props.catalog}
          source={props.source}
          offeredPresets={preparation.presetsOf(selectedActor.loadout.agentId)}
          selection={dialog === "replace" ? selection.clip?.animation ?? null : null}
          favorites={props.animationFavorites}
          toggleFavorite={props.toggleAnimationFavorite}
          choose={(animation) => {
            selection.setAnimation(animation, dialog === "replace");
            setDialog(null);
          }}
          close={() => setDialog(null)}
        />
      ) : null}
      {saving.leaving ? <LeaveSceneDialog error={saving.leaving.error} close={saving.leaving.close} discardAndOpen={saving.leaving.discardAndOpen} saveAndOpen={saving.leaving.saveAndOpen} /> : null}
    </section>
  );
}
