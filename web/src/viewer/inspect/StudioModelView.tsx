// Third-person view of one catalogue item: prepares, reads, paints and shows its model.
import { Canvas, useFrame, useThree } from "@react-three/fiber";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import type { Group, Mesh, MeshStandardMaterial, Object3D } from "three";
import { isDesktopEdition } from "../../shared/shell";
import { useText } from "../../shared/language";
import { readModelFile } from "../../shared/modelCommands";
import { idKind, modelKind } from "../../model/catalog/itemKind";
import { BlackPearlPainter } from "../finish/blackPearl";
import { FinishPainter, type FinishStatus } from "../finish/FinishPainter";
import { FrostBrush } from "../frost/FrostBrush";
import type { FinishFilter } from "../finish/applyFinish";
import { demoAssetsFolder } from "../models/demoModels";
import { DownloadProgress, useDownloadProgress } from "../models/DownloadProgress";
import { SceneCapture } from "../models/SceneCapture";
import { ViewportFocus } from "../models/ViewportFocus";
import { BloomComposer } from "../studio/BloomComposer";
import { ProgramWarmUp } from "../studio/ProgramWarmUp";
import { StudioEnvironment } from "../studio/StudioEnvironment";
import { StudioFloor } from "../studio/StudioFloor";
import { studioLookPreset } from "../studio/studioLight";
import { CameraHint, HintFollower } from "./CameraHint";
import { CanvasGuard, hasWebGL } from "./CanvasGuard";
import { ModelFailure } from "./ModelFailure";
import { sizedRenderer, VIEW_DPR } from "./sizedRenderer";
import type { StudioGeometry } from "./loadStudioModel";
import { usesTurntable } from "./modelRequest";
import { AccessoryLayers, CharmLiquidAnimator, FrostLayer, ShoulderPet } from "./pendingLayers";
import type { AccessorySurfaceKind } from "../accessories/AccessoryLayer";
import { useSurfaceReports } from "../accessories/surfaceReports";
import type { ClipEntry } from "../playback/clipEntry";
import { ClipPlayer, type TimelineReport } from "../playback/ClipPlayer";
import { useLibraryClip } from "../playback/useLibraryClip";
import { StudioOrbitCamera } from "./StudioOrbitCamera";
import { useStudioModel, type StudioModelState } from "./useStudioModel";
import { cameraDirection, framedOffset, studioFov, turntableReference, zoomTarget, type PlacementSubject } from "./viewFrame";
import type { StudioModelViewProps, StudioPaintStatus } from "./viewProps";
import { NO_WEBGL, SCENE_LABEL } from "./viewTexts";
import "./inspect.css";

const BARE_ARM = /\b(?:bare[_ .-]?arm|arm[_ .-]?skin)(?:[^a-z]|$)/i;
const NO_NAMES: ReadonlyMap<string, string> = new Map();
const isDemoKnife = (definition?: number, paint?: number) => definition === 522 && paint === 417;
// The canvas takes its size as soon as it is laid out (by default the first size waits 50 ms, and
// the renderer with it). Scroll offsets are not followed: pointer events use element offsets.
const MEASURE = { scroll: false, debounce: 0 } as const;

function isUnder(node: Object3D, ancestor: Object3D): boolean {
  for (let at: Object3D | null = node; at; at = at.parent) if (at === ancestor) return true;
  return false;
}

/** The weapon and glove parts of a combined model, as finish filters. */
export function partFilters(model: Object3D): { weapon: Object3D | null; weaponFilter?: FinishFilter; gloveFilter?: FinishFilter } {
  const weapon = model.getObjectByName("VelmoraWeapon") ?? null;
  const gloves = model.getObjectByName("VelmoraGloves") ?? null;
  return {
    weapon,
    weaponFilter: weapon ? (mesh: Mesh) => isUnder(mesh, weapon) : undefined,
    gloveFilter: gloves ? (mesh: Mesh, material: MeshStandardMaterial) => isUnder(mesh, gloves) && !BARE_ARM.test(material.name) : undefined,
  };
}

/** Warning line of a loaded model; the demo weapon of an agent paints itself, so its read error is moot. */
function warningOf(geometry: StudioGeometry, demoWeapon: boolean): string {
  const { materialNotice, paintError, weaponPaintError, glovePaintError } = geometry.manifest;
  return [materialNotice, paintError, demoWeapon ? undefined : weaponPaintError, glovePaintError].filter((text) => !!text).join(" ");
}

export function paintStatusOf(model: StudioModelState, paintIndex: number | undefined, painter: FinishStatus | null): StudioPaintStatus {
  if (model.state === "loading") return "loading";
  if (model.state === "error") return "unavailable";
  const hasPaint = !!model.geometry.manifest.paint;
  if ((paintIndex ?? 0) > 0 && !hasPaint) return "unavailable";
  if (!paintIndex || !hasPaint) return "base";
  // A finish missing textures is not the finish the user chose: report it as unavailable.
  if (painter === "incomplete") return "unavailable";
  return painter ?? "loading";
}

function subjectOf(itemId: string, agent: boolean, verticalAxis: boolean): PlacementSubject {
  if (agent) return { kind: "agent", verticalAxis };
  if (itemId === "pet-1") return { kind: "egg", verticalAxis };
  if (idKind(itemId) === "pet") return { kind: "pet", verticalAxis };
  return { kind: "other", verticalAxis };
}

/** Turns the model about Y once a minute while spin is on; a reset turns it back. */
function SpinGroup({ spin, resetRevision, children }: { spin: boolean; resetRevision: number; children: ReactNode }) {
  const group = useRef<Group>(null);
  const invalidate = useThree((state) => state.invalidate);
  useEffect(() => {
    if (group.current) group.current.rotation.y = 0;
    invalidate();
  }, [resetRevision, invalidate]);
  useFrame((_, delta) => {
    if (!spin || !group.current) return;
    group.current.rotation.y += ((2 * Math.PI) / 60) * Math.min(delta, 0.05);
    invalidate();
  });
  return <group ref={group}>{children}</group>;
}

interface SceneProps extends StudioModelViewProps {
  geometry: StudioGeometry | null;
  entries: readonly ClipEntry[];
  onPlaying: (id: string | null) => void;
  viewport: RefObject<HTMLDivElement | null>;
  hint: RefObject<HTMLDivElement | null>;
  placementKey: string;
  onPainter: (status: FinishStatus) => void;
}

function StudioScene(props: SceneProps) {
  const { item, geometry, finish, suspended, reducedMotion, panelOffset, angle, resetRevision } = props;
  const kind = modelKind(item);
  const agent = kind === "agent";
  const pet = idKind(item.id) === "pet";
  const verticalAxis = geometry?.fit.verticalAxis ?? false;
  const subject = subjectOf(item.id, agent, verticalAxis);
  const size = useThree((state) => state.size);
  const pivot = useRef<Group>(null);
  const turntable = usesTurntable(item) ? { pivot, reference: turntableReference(verticalAxis) } : null;
  const direction = cameraDirection(angle, subject);
  // Framed for the view's size when the model, the angle or a reset places the camera; a resize
  // keeps the user's camera. Nothing is shown before the model, so any radius does until then.
  const offset = framedOffset(direction, geometry?.fit.radius ?? 2, studioFov(size.width, size.height), size.width, size.height);
  const model = geometry?.model ?? null;
  const key = geometry?.manifest.key ?? "";
  const read = useCallback((asset: string) => readModelFile(key, asset), [key]);
  const parts = useMemo(() => (model && agent ? partFilters(model) : null), [model, agent]);
  const weapon = props.agentWeapon;
  const demoWeapon = agent && isDemoKnife(weapon?.defindex, weapon?.paintindex);
  const grounding = geometry?.fit.grounding;
  const bloom = props.bloom ?? studioLookPreset.bloom;
  // The shoulder pet holds still while the agent's clip is paused or the agent stands in its rest pose
  // (a request without a clip).
  const agentPaused = useRef(false);
  const restPose = useRef(false);
  restPose.current = props.playback?.clip === null;
  const reportTimeline = props.onTimeline;
  const onTimeline = useCallback(
    (report: TimelineReport | null) => {
      agentPaused.current = report?.paused ?? false;
      reportTimeline?.(report);
    },
    [reportTimeline],
  );
  const isAgentPaused = useCallback(() => agentPaused.current || restPose.current, []);
  const reports = useSurfaceReports(props.onAccessories, props.onAccessoryWarning);
  const request = props.accessoryPlacement ?? null;
  const placementOn = (surface: AccessorySurfaceKind) => (request && (request.surface ?? "weapon") === surface ? request : null);
  // The agent's own surface and its gloves, or a pet shown as the item itself.
  const surfaceLayers: ("gloves" | "agent" | "pet")[] = agent ? ["gloves", "agent"] : pet ? ["pet"] : [];
  const frost = useMemo(
    () => props.frost ?? ((kind === "model" || (agent && weapon)) && props.craft ? { mode: agent ? { mode: "agent" as const } : { mode: "item" as const, surface: "weapon" as const }, records: { weapon: props.craft } } : null),
    [props.frost, kind, agent, weapon, props.craft],
  );

  return (
    <>
      <StudioEnvironment />
      {/* After the environment: the programs are compiled for the lights and map it installs. */}
      {bloom > 0 ? <BloomComposer intensity={bloom} model={model} /> : <ProgramWarmUp model={model} />}
      {grounding && (
        <StudioFloor floor={grounding.floor} feet={grounding.feet} radius={grounding.radius} theme={props.theme} backdrop={props.backdrop} lightRotation={props.lightRotation} />
      )}
      {/* A new pivot when the turntable comes or goes: no turn is left over from the last item. */}
      <group ref={pivot} key={turntable ? "turntable" : "orbit"}>
        <SpinGroup spin={props.spin ?? false} resetRevision={resetRevision}>
          {geometry && model && (
            <group scale={geometry.fit.scale}>
              <group position={geometry.fit.shift}>
                <primitive object={model} dispose={null} />
              </group>
            </group>
          )}
        </SpinGroup>
      </group>
      {geometry && model && (
        <>
          {geometry.manifest.paint && (
            <FinishPainter model={model} finish={geometry.manifest.paint} seed={finish.seed} wear={finish.float} read={read} onStatus={props.onPainter} />
          )}
          {parts?.weapon && demoWeapon && (
            <BlackPearlPainter
              assets={demoAssetsFolder()}
              knife={parts.weapon}
              seed={props.agentWeaponFinish?.seed ?? 0}
              wear={props.agentWeaponFinish?.float ?? 0.01}
              target={parts.weaponFilter}
            />
          )}
          {parts?.weaponFilter && !demoWeapon && geometry.manifest.weaponPaint && (
            <FinishPainter
              model={model}
              finish={geometry.manifest.weaponPaint}
              seed={props.agentWeaponFinish?.seed ?? 0}
              wear={props.agentWeaponFinish?.float ?? 0.01}
              read={read}
              target={parts.weaponFilter}
            />
          )}
          {parts?.gloveFilter && geometry.manifest.glovePaint && (
            <FinishPainter
              model={model}
              finish={geometry.manifest.glovePaint}
              seed={props.gloveFinish?.seed ?? 0}
              wear={props.gloveFinish?.float ?? 0.01}
              read={read}
              target={parts.gloveFilter}
            />
          )}
          {(kind === "model" || (agent && weapon)) && (
            <AccessoryLayers
              model={model}
              craft={props.craft}
              names={props.accessoryNames ?? NO_NAMES}
              source={props.source}
              attached={agent}
              definition={agent ? undefined : item.defindex}
              onStatus={reports.status("weapon")}
              onError={reports.warning("weapon")}
              placement={placementOn("weapon")}
              reducedMotion={reducedMotion}
            />
          )}
          {surfaceLayers.map((target) => (
            <AccessoryLayers
              key={target}
              model={model}
              craft={props.surfaceCrafts?.[target]}
              names={props.accessoryNames ?? NO_NAMES}
              source={props.source}
              attached={agent}
              target={target}
              onStatus={reports.status(target)}
              onError={reports.warning(target)}
              placement={placementOn(target)}
              reducedMotion={reducedMotion}
            />
          ))}
          {frost && props.frostBrush && props.onFrostStroke && <FrostBrush model={model} mode={frost.mode} brush={props.frostBrush} onStroke={props.onFrostStroke} />}
          {agent && (
            <ShoulderPet
              id={props.shoulderPet}
              model={model}
              source={props.source}
              isAgentPaused={isAgentPaused}
              paused={props.placing ?? false}
              suspended={suspended}
              reduced={reducedMotion}
              onError={props.onShoulderPetError}
              onState={props.onShoulderPetState}
              craft={props.surfaceCrafts?.pet}
              names={props.accessoryNames ?? NO_NAMES}
              placement={placementOn("pet")}
              onAccessories={reports.status("pet")}
              onAccessoryWarning={reports.warning("pet")}
            />
          )}
          {frost && <FrostLayer model={model} mode={frost.mode} records={frost.records} />}
          {idKind(item.id) === "charm" && <CharmLiquidAnimator model={model} />}
          {props.entries.length > 0 && (
            <ClipPlayer
              model={model}
              clips={props.entries}
              request={props.playback}
              reduced={reducedMotion}
              onPlaying={props.onPlaying}
              onTimeline={onTimeline}
              transport={props.transport}
              suspended={suspended}
            />
          )}
          {(agent || pet) && <HintFollower model={model} hint={props.hint} />}
        </>
      )}
      <StudioOrbitCamera
        viewport={props.viewport}
        minDistance={1.6}
        maxDistance={Math.max(14, 1.25 * Math.hypot(...offset))}
        keyStep={0.14}
        keyFactor={1.12}
        placement={{ offset, revision: `${props.placementKey}|${direction.join(",")}` }}
        anchor={geometry?.cameraAnchor}
        turntable={turntable}
        fov={studioFov}
        panelOffset={panelOffset}
        zoom={zoomTarget(size.width / Math.max(size.height, 1), panelOffset, agent || (pet && item.id !== "pet-1"))}
        suspended={suspended}
        reducedMotion={reducedMotion}
        placing={props.placing}
      />
      {props.capture && <SceneCapture capture={props.capture} />}
    </>
  );
}

export function StudioModelView(props: StudioModelViewProps) {
  const text = useText();
  const { item, source, suspended } = props;
  const [attempt, setAttempt] = useState(0);
  const { download, report } = useDownloadProgress();
  const request = { item, agentWeapon: props.agentWeapon, glove: props.glove, stickerWear: props.stickerWear, attempt };
  const { key, model } = useStudioModel(request, source, report);
  const [painter, setPainter] = useState<{ key: string; status: FinishStatus } | null>(null);
  const onPainter = useCallback((status: FinishStatus) => setPainter({ key, status }), [key]);
  const viewport = useRef<HTMLDivElement>(null);
  const hint = useRef<HTMLDivElement>(null);
  const geometry = model.state === "ready" ? model.geometry : null;
  const kind = modelKind(item);
  const animated = kind === "agent" || idKind(item.id) === "pet";
  const weapon = props.agentWeapon;
  const demoWeapon = kind === "agent" && isDemoKnife(weapon?.defindex, weapon?.paintindex);

  const paintStatus = paintStatusOf(model, kind === "model" ? item.paintindex : undefined, painter?.key === key ? painter.status : null);
  const message = model.state === "error" ? model.message : undefined;
  const warning = geometry ? warningOf(geometry, demoWeapon) : "";
  const clipIds = useMemo(() => geometry?.clips.map((clip) => clip.id) ?? [], [geometry]);
  const playback = props.playback ?? null;
  const library = useLibraryClip(kind === "agent" && geometry ? geometry.manifest.key : null, geometry?.model ?? null, kind === "agent" ? playback : null);
  const libraryEntry = library.state === "ready" ? library.animation : null;
  const entries = useMemo(() => (geometry ? (libraryEntry ? [...geometry.clips, libraryEntry] : geometry.clips) : []), [geometry, libraryEntry]);
  const [playing, setPlaying] = useState<{ key: string; id: string | null }>({ key, id: null });
  const onPlaying = useCallback((id: string | null) => setPlaying({ key, id }), [key]);
  const playingId = playing.key === key ? playing.id : null;
  const loadingClip = library.state === "loading" && playback?.clip ? playback.clip : null;
  const clipErrorMessage = library.state === "error" ? library.message : null;
  const clipErrorId = clipErrorMessage !== null ? playback?.clip ?? null : null;

  const reports = useRef(props);
  reports.current = props;
  useEffect(() => {
    reports.current.onPaintStatus?.(paintStatus);
  }, [paintStatus]);
  useEffect(() => {
    reports.current.onLoadState?.(message === undefined ? { state: model.state } : { state: model.state, message });
  }, [model.state, message]);
  useEffect(() => {
    reports.current.onWarning?.(warning);
  }, [warning]);
  useEffect(() => {
    if (!animated) return;
    const clipError = clipErrorId !== null && clipErrorMessage !== null ? { clip: clipErrorId, message: clipErrorMessage } : null;
    reports.current.onSceneStatus?.({ state: model.state, clips: clipIds, playing: playingId, loadingClip, clipError, ...(message ? { message } : {}) });
  }, [animated, model.state, clipIds, message, playingId, loadingClip, clipErrorId, clipErrorMessage]);

  const label = text(...SCENE_LABEL);
  const placementKey = `${props.angle}|${props.resetRevision}|${key}|${model.state}`;
  const fallback = (
    <div className="studio-model-panel studio-model-unavailable" role="alert">
      <div className="studio-model-message">{text(...NO_WEBGL)}</div>
    </div>
  );
  return (
    <ViewportFocus viewport={viewport} label={label} className="studio-canvas-focus studio-model-view">
      {hasWebGL() ? (
        <CanvasGuard fallback={fallback}>
          <Canvas
            frameloop={suspended ? "never" : "demand"}
            resize={MEASURE}
            dpr={VIEW_DPR}
            gl={sizedRenderer}
            camera={{ fov: 39, near: 0.01, far: 100, position: [0.62, 1.26, 6.1] }}
            aria-hidden="true"
          >
            <StudioScene {...props} geometry={geometry} entries={entries} onPlaying={onPlaying} viewport={viewport} hint={hint} placementKey={placementKey} onPainter={onPainter} />
          </Canvas>
        </CanvasGuard>
      ) : (
        fallback
      )}
      {animated && geometry && <CameraHint hint={hint} />}
      {model.state === "loading" && (
        <div className="studio-model-panel studio-model-loading">
          <div className="studio-model-message">
            <DownloadProgress
              download={source.server ? download : null}
              preparing={source.server ? text("Подготовка модели…", "Preparing the model…") : text("Подготовка модели из файлов CS2…", "Preparing the model from CS2 files…")}
              multipart={isDesktopEdition()}
            />
          </div>
        </div>
      )}
      {model.state === "error" && <ModelFailure message={model.message} retry={() => setAttempt((value) => value + 1)} />}
    </ViewportFocus>
  );
}

