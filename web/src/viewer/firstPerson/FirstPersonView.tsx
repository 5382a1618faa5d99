// The first-person view: a weapon held by the arms with the chosen gloves, or the gloves alone
// playing their inspect, prepared on the same road as the third-person view. When the game files
// give a rig that shows nothing from its eye point, the demo knife is held by the page's own
// first-person scene; other rigs, gloves included, report it and say so.
import { Canvas, useThree } from "@react-three/fiber";
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import type { Mesh, Object3D } from "three";
import { useText } from "../../shared/language";
import { readModelFile, type ServerContext } from "../../shared/modelCommands";
import { isDesktopEdition } from "../../shared/shell";
import { AccessoryLayer } from "../accessories/AccessoryLayer";
import type { PlacementRequest } from "../accessories/PlacementPointer";
import type { AccessoryRecord } from "../../model/accessories/record";
import { BlackPearlPainter } from "../finish/blackPearl";
import { FinishPainter, type FinishStatus } from "../finish/FinishPainter";
import { CanvasGuard, hasWebGL } from "../inspect/CanvasGuard";
import { NO_WEBGL } from "../inspect/viewTexts";
import { demoAssetsFolder, useDemoModels } from "../models/demoModels";
import { DownloadProgress, useDownloadProgress } from "../models/DownloadProgress";
import { SceneCapture, type CaptureFunction } from "../models/SceneCapture";
import { ViewportFocus } from "../models/ViewportFocus";
import type { DownloadReport } from "../models/downloadEstimate";
import { BloomComposer } from "../studio/BloomComposer";
import { StudioEnvironment } from "../studio/StudioEnvironment";
import { StudioFloor } from "../studio/StudioFloor";
import { studioLookPreset } from "../studio/studioLight";
import { isAbort } from "../models/modelLoader";
import { FirstPersonAnimator } from "./FirstPersonAnimator";
import { FrostBrush, type FrostBrushState, type FrostStrokeHandler } from "../frost/FrostBrush";
import { FrostLayer, frostActive } from "../frost/FrostLayer";
import { FirstPersonCamera } from "./FirstPersonCamera";
import { GlovePlacementCamera } from "./GlovePlacementCamera";
import { CARRIED_RIG_KEY, carriedRig, firstPersonKey, loadFirstPersonRig, type FirstPersonLoad, type FirstPersonRequest, type FirstPersonRig } from "./loadFirstPersonRig";
import { isGloveMesh, isWeaponMesh } from "./rigParts";
import { RigSightCheck } from "./RigSightCheck";

export type PaintState = "loading" | "painted" | "base" | "unavailable";

export interface FirstPersonStatus {
  /** "unseen": the rig loaded but shows nothing from its eye point. */
  state: "loading" | "ready" | "error" | "unseen";
  canInspect: boolean;
  canDraw: boolean;
  canReload: boolean;
  weaponPaint: PaintState;
  glovePaint: PaintState;
  message?: string;
}

export const NO_INSPECT_CLIP = "Клип осмотра для этой модели не найден в файлах CS2.";
export const WEAPON_BASE_NOTICE = "Показан базовый материал оружия.";
export const GLOVE_BASE_NOTICE = "Показан базовый материал перчаток.";
export const NO_FIRST_PERSON_VIEW: [string, string] = [
  "Файлы CS2 не дают вида от первого лица для этого предмета: руки и оружие не попадают в кадр.",
  "The CS2 files give no first-person view of this item: the hands and the weapon fall outside the frame.",
];
export const FIRST_PERSON_LABEL: [string, string] = [
  "Вид от первого лица. F запускает осмотр, плюс и минус изменяют масштаб.",
  "First-person view. Press F to inspect and plus or minus to zoom.",
];

export interface FirstPersonViewProps {
  definitionIndex: number;
  paintIndex: number;
  /** Null for the default gloves. */
  gloveDefinitionIndex: number | null;
  glovePaintIndex: number | null;
  weaponFinish: { seed: number; float: number };
  gloveFinish: { seed: number; float: number };
  /** The item itself is a glove. */
  gloveInspection: boolean;
  weaponHidden: boolean;
  inspect: number;
  animation: { action: string; serial: number } | null;
  resetRevision: number;
  /** An accessory is placed on the gloves. */
  placing?: boolean;
  panelOffset: number;
  suspended: boolean;
  reducedMotion: boolean;
  source: ServerContext;
  capture?: RefObject<CaptureFunction | null>;
  onStatus?: (status: FirstPersonStatus) => void;
  /** Accessory records (with their frost) of the weapon and of the gloves. */
  craft?: AccessoryRecord;
  gloveCraft?: AccessoryRecord;
  /** A sticker or charm being placed on the gloves. */
  glovePlacement?: PlacementRequest | null;
  /** Display names of accessories by item id. */
  accessoryNames?: ReadonlyMap<string, string>;
  /** Fallback and failure texts of the accessories ("" when none). */
  onAccessoryWarning?: (text: string) => void;
  /** The frost brush on the weapon or the gloves, and where its strokes go. */
  frostBrush?: FrostBrushState | null;
  onFrostStroke?: FrostStrokeHandler;
}

const NO_NAMES: ReadonlyMap<string, string> = new Map();

type LoadState = { state: "loading" } | { state: "ready"; rig: FirstPersonRig } | { state: "error"; message: string };

/** Whether a rig showed anything from its eye point. */
type Sight = { rig: FirstPersonRig; seen: boolean };
const seenOf = (sight: Sight | null, rig: FirstPersonRig | null) => (rig && sight?.rig === rig ? sight.seen : undefined);

const isDemoKnife = (definition: number, paint: number) => definition === 522 && paint === 417;
const HANDS = { mode: "hands" } as const;
const weaponFilter = (mesh: Mesh) => isWeaponMesh(mesh);

function useFirstPersonRig(request: FirstPersonRequest, source: ServerContext, report: (progress: DownloadReport | null) => void): LoadState {
  const key = `${firstPersonKey(request)}|${source.server ?? ""}|${source.clientOnly}`;
  const [finished, setFinished] = useState<{ key: string; state: LoadState } | null>(null);
  const latest = useRef({ request, source, report });
  latest.current = { request, source, report };
  useEffect(() => {
    const abort = new AbortController();
    let load: FirstPersonLoad | null = null;
    const progress = (next: DownloadReport | null) => {
      if (!abort.signal.aborted) latest.current.report(next);
    };
    loadFirstPersonRig(latest.current.request, { source: latest.current.source, signal: abort.signal, progress }).then(
      (result) => {
        if (abort.signal.aborted) return result.release();
        load = result;
        setFinished({ key, state: { state: "ready", rig: result.rig } });
      },
      (error: unknown) => {
        if (abort.signal.aborted || isAbort(error)) return;
        setFinished({ key, state: { state: "error", message: error instanceof Error ? error.message : String(error) } });
      },
    );
    return () => {
      abort.abort();
      load?.release();
    };
  }, [key]);
  return finished?.key === key ? finished.state : { state: "loading" };
}

function paintState(index: number | null, hasPaint: boolean, painter: FinishStatus | null): PaintState {
  if (!index) return "base";
  if (!hasPaint) return "unavailable";
  if (painter === "incomplete" || painter === "unavailable") return "unavailable";
  return painter ?? "loading";
}

/** Hides the weapon's visible standard meshes while set, and shows them again when cleared. */
function HiddenWeapon({ model, hidden }: { model: Object3D; hidden: boolean }) {
  const invalidate = useThree((state) => state.invalidate);
  useEffect(() => {
    if (!hidden) return;
    const taken: Object3D[] = [];
    model.traverse((node) => {
      const mesh = node as Mesh;
      if (!mesh.isMesh || !mesh.visible || !isWeaponMesh(mesh)) return;
      const materials = Array.isArray(mesh.material) ? mesh.material : [mesh.material];
      if (!materials.some((material) => (material as { isMeshStandardMaterial?: boolean }).isMeshStandardMaterial)) return;
      mesh.visible = false;
      taken.push(mesh);
    });
    invalidate();
    return () => {
      for (const mesh of taken) mesh.visible = true;
      invalidate();
    };
  }, [model, hidden, invalidate]);
  return null;
}

interface SceneProps extends FirstPersonViewProps {
  rig: FirstPersonRig;
  onChecked: (rig: FirstPersonRig, seen: boolean) => void;
  viewport: RefObject<HTMLDivElement | null>;
  onWeaponPainter: (status: FinishStatus) => void;
  onGlovePainter: (status: FinishStatus) => void;
  pearl: FinishStatus | null;
  onPearl: (status: FinishStatus) => void;
}

function FirstPersonScene(props: SceneProps) {
  const { rig } = props;
  const key = rig.manifest.key;
  const read = useCallback((asset: string) => readModelFile(key, asset), [key]);
  const demo = isDemoKnife(props.definitionIndex, props.paintIndex);
  // The page's own scene paints its knife by the material's name; prepared rigs by their weapon part.
  const pearlTarget = rig.manifest.key === CARRIED_RIG_KEY ? undefined : weaponFilter;
  const [x, y, z] = rig.cameraPosition;
  const frostRecords = useMemo(() => ({ weapon: props.craft, gloves: props.gloveCraft }), [props.craft, props.gloveCraft]);
  return (
    <>
      <StudioEnvironment />
      <BloomComposer intensity={studioLookPreset.bloom} />
      <StudioFloor floor={y - 1.64} center={[x, z]} radius={0} />
      <primitive object={rig.model} dispose={null} />
      <FirstPersonAnimator rig={rig} inspect={props.inspect} animation={props.animation} paused={props.placing === true} reduced={props.reducedMotion} />
      {props.placing ? (
        <GlovePlacementCamera
          model={rig.model}
          position={rig.cameraPosition}
          target={rig.cameraTarget}
          rigFov={rig.cameraFov}
          panelOffset={props.panelOffset}
          suspended={props.suspended}
        />
      ) : (
        <FirstPersonCamera
          position={rig.cameraPosition}
          target={rig.cameraTarget}
          rigFov={rig.cameraFov}
          resetRevision={props.resetRevision}
          viewport={props.viewport}
          suspended={props.suspended}
        />
      )}
      <HiddenWeapon model={rig.model} hidden={props.weaponHidden} />
      {props.craft && !props.weaponHidden && (
        <AccessoryLayer
          model={rig.model}
          craft={props.craft}
          names={props.accessoryNames ?? NO_NAMES}
          source={props.source}
          attached
          definition={props.definitionIndex}
          onError={props.onAccessoryWarning}
        />
      )}
      {props.gloveCraft && (
        <AccessoryLayer
          model={rig.model}
          craft={props.gloveCraft}
          names={props.accessoryNames ?? NO_NAMES}
          source={props.source}
          attached
          target="gloves"
          placement={props.glovePlacement}
          reducedMotion={props.reducedMotion}
        />
      )}
      {frostActive(frostRecords) && <FrostLayer model={rig.model} mode={HANDS} records={frostRecords} />}
      {props.frostBrush && props.onFrostStroke && !props.placing && <FrostBrush model={rig.model} mode={HANDS} brush={props.frostBrush} onStroke={props.onFrostStroke} />}
      {demo && <BlackPearlPainter assets={demoAssetsFolder()} firstPerson={rig.model} seed={props.weaponFinish.seed} wear={props.weaponFinish.float} target={pearlTarget} onStatus={props.onPearl} />}
      {props.paintIndex > 0 && rig.manifest.weaponPaint && (!demo || props.pearl === "unavailable") && (
        <FinishPainter
          model={rig.model}
          finish={rig.manifest.weaponPaint}
          seed={props.weaponFinish.seed}
          wear={props.weaponFinish.float}
          read={read}
          target={weaponFilter}
          onStatus={props.onWeaponPainter}
        />
      )}
      {(props.glovePaintIndex ?? 0) > 0 && rig.manifest.glovePaint && (
        <FinishPainter
          model={rig.model}
          finish={rig.manifest.glovePaint}
          seed={props.gloveFinish.seed}
          wear={props.gloveFinish.float}
          read={read}
          target={isGloveMesh}
          onStatus={props.onGlovePainter}
        />
      )}
      {props.capture && <SceneCapture capture={props.capture} />}
      <RigSightCheck rig={rig} onChecked={props.onChecked} />
    </>
  );
}

export function FirstPersonView(props: FirstPersonViewProps) {
  const text = useText();
  const { source, suspended } = props;
  const [attempt, setAttempt] = useState(0);
  const { download, report } = useDownloadProgress();
  const request: FirstPersonRequest = {
    definitionIndex: props.definitionIndex,
    paintIndex: props.paintIndex,
    gloveDefinitionIndex: props.gloveDefinitionIndex,
    glovePaintIndex: props.gloveDefinitionIndex === null ? null : props.glovePaintIndex,
    gloveInspection: props.gloveInspection,
    attempt,
  };
  const load = useFirstPersonRig(request, source, report);
  const prepared = load.state === "ready" ? load.rig : null;
  const demo = isDemoKnife(props.definitionIndex, props.paintIndex);
  const [sights, setSights] = useState<{ prepared: Sight | null; carried: Sight | null }>({ prepared: null, carried: null });
  const onChecked = useCallback(
    (checked: FirstPersonRig, seen: boolean) => setSights((now) => ({ ...now, [checked.manifest.key === CARRIED_RIG_KEY ? "carried" : "prepared"]: { rig: checked, seen } })),
    [],
  );
  // Every rig is judged by its sight, the gloves' own too: none may leave an empty stage unsaid.
  const preparedSeen = seenOf(sights.prepared, prepared);
  const demoModels = useDemoModels(demo && preparedSeen === false);
  const carried = useMemo(() => (demoModels?.firstPerson ? carriedRig(demoModels.firstPerson) : null), [demoModels]);
  const carriedSeen = seenOf(sights.carried, carried);
  // The rig on the stage: the prepared one until it shows nothing, then the demo knife's own scene.
  const rig = preparedSeen === false ? (demo ? carried : null) : prepared;
  const noView = preparedSeen === false && (!demo || (demoModels !== undefined && carried === null) || carriedSeen === false);
  const checking = rig !== null && !noView && (rig === prepared ? preparedSeen : carriedSeen) === undefined;
  const viewport = useRef<HTMLDivElement>(null);
  const [painters, setPainters] = useState<{ rig: FirstPersonRig | null; weapon: FinishStatus | null; glove: FinishStatus | null; pearl: FinishStatus | null }>({
    rig: null, weapon: null, glove: null, pearl: null,
  });
  const own = painters.rig === rig ? painters : { rig, weapon: null, glove: null, pearl: null };
  const setPainter = useCallback(
    (field: "weapon" | "glove" | "pearl") => (status: FinishStatus) =>
      setPainters((now) => ({ ...(now.rig === rig ? now : { rig, weapon: null, glove: null, pearl: null }), [field]: status })),
    [rig],
  );
  const onWeaponPainter = useMemo(() => setPainter("weapon"), [setPainter]);
  const onGlovePainter = useMemo(() => setPainter("glove"), [setPainter]);
  const onPearl = useMemo(() => setPainter("pearl"), [setPainter]);

  const noViewText = text(...NO_FIRST_PERSON_VIEW);
  const status = useMemo<FirstPersonStatus>(() => {
    const failed = (message: string): FirstPersonStatus => ({ state: "error", canInspect: false, canDraw: false, canReload: false, weaponPaint: "unavailable", glovePaint: "unavailable", message });
    if (load.state === "error") return failed(load.message);
    // The model was had from its source; the view itself shows why there is nothing to see.
    if (noView) return { state: "unseen", canInspect: false, canDraw: false, canReload: false, weaponPaint: "unavailable", glovePaint: "unavailable" };
    if (load.state === "loading" || !rig || checking) return { state: "loading", canInspect: false, canDraw: false, canReload: false, weaponPaint: "loading", glovePaint: "loading" };
    const { manifest } = rig;
    const pearlPainted = demo && own.pearl !== "unavailable" ? own.pearl : null;
    const weaponPaint: PaintState = demo && own.pearl !== "unavailable"
      ? pearlPainted === "painted" ? "painted" : "loading"
      : paintState(props.paintIndex, manifest.weaponPaint !== undefined, own.weapon);
    const glovePaint = paintState(props.gloveDefinitionIndex === null ? 0 : props.glovePaintIndex, manifest.glovePaint !== undefined, own.glove);
    const texts: string[] = [];
    if (!rig.clip) texts.push(NO_INSPECT_CLIP);
    if (weaponPaint === "unavailable") texts.push(manifest.weaponPaintError ?? WEAPON_BASE_NOTICE);
    if (glovePaint === "unavailable") texts.push(manifest.glovePaintError ?? GLOVE_BASE_NOTICE);
    return {
      state: "ready",
      canInspect: rig.clip !== undefined,
      canDraw: rig.draw !== undefined,
      canReload: rig.reload !== undefined,
      weaponPaint,
      glovePaint,
      ...(texts.length > 0 ? { message: texts.join(" ") } : {}),
    };
  }, [load, rig, noView, checking, demo, own.weapon, own.glove, own.pearl, props.paintIndex, props.gloveDefinitionIndex, props.glovePaintIndex]);

  const onStatus = useRef(props.onStatus);
  onStatus.current = props.onStatus;
  const statusText = JSON.stringify(status);
  useEffect(() => {
    onStatus.current?.(JSON.parse(statusText) as FirstPersonStatus);
  }, [statusText]);

  const fallback = (
    <div className="studio-model-panel studio-model-unavailable" role="alert">
      <div className="studio-model-message">{text(...NO_WEBGL)}</div>
    </div>
  );
  return (
    <ViewportFocus viewport={viewport} label={text(...FIRST_PERSON_LABEL)} className="studio-canvas-focus first-person-view">
      {hasWebGL() ? (
        <CanvasGuard fallback={fallback}>
          <Canvas
            frameloop={suspended ? "never" : "demand"}
            dpr={[1, 2]}
            gl={{ antialias: true, alpha: true, powerPreference: "high-performance" }}
            camera={{ fov: 52, near: 0.005, far: 1600, position: [0, 0, 0] }}
            aria-hidden="true"
          >
            {rig && !noView ? (
              <FirstPersonScene
                key={rig.manifest.key + String(attempt)}
                {...props}
                rig={rig}
                onChecked={onChecked}
                viewport={viewport}
                onWeaponPainter={onWeaponPainter}
                onGlovePainter={onGlovePainter}
                pearl={own.pearl}
                onPearl={onPearl}
              />
            ) : null}
          </Canvas>
        </CanvasGuard>
      ) : (
        fallback
      )}
      {status.state === "loading" && (
        <div className="studio-model-panel studio-model-loading">
          <div className="studio-model-message">
            <DownloadProgress
              download={source.server ? download : null}
              preparing={
                source.server ? text("Подготовка модели и анимаций…", "Preparing the model and animations…") : text("Подготовка рук и анимаций из файлов CS2…", "Preparing hands and animations from CS2 files…")
              }
              multipart={isDesktopEdition()}
            />
          </div>
        </div>
      )}
      {load.state === "error" && (
        <div className="studio-model-panel studio-model-error" role="alert">
          <div className="studio-model-message">
            <strong>{text("Вид от первого лица не загрузился", "First-person view failed to load")}</strong>
            <p>{load.message}</p>
            <button type="button" onClick={() => setAttempt((value) => value + 1)}>
              {text("Повторить", "Retry")}
            </button>
          </div>
        </div>
      )}
      {noView && (
        <div className="studio-model-panel studio-model-error" role="alert">
          <div className="studio-model-message">
            <strong>{text("Вид от первого лица недоступен", "First-person view unavailable")}</strong>
            <p>{noViewText}</p>
          </div>
        </div>
      )}
    </ViewportFocus>
  );
}
