// The inspect studio: one catalogue item in its 3D view, with the floating settings panel, the
// dock and the pickers around it.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from "react";
import {
  STUDIO_PANEL_KEY, readStored, readStudioPanel, useLanguage, usePrefersReducedMotion, useText, writeStored,
  type ServerContext, type Theme, type ViewAngle,
} from "../../shared";
import { DemoKnifeView, StudioModelView, type DemoSource, type StudioPaintStatus, type StudioSceneStatus } from "../../viewer/inspect";
import { WarehouseAtmosphere } from "../../viewer/studio/WarehouseAtmosphere";
import type { AccessoryStatus } from "../../viewer/accessories/AccessoryLayer";
import type { ShoulderPetState } from "../../viewer/pets/ShoulderPet";
import type { PlacementRequest } from "../../viewer/accessories/PlacementPointer";
import type { SurfaceCrafts } from "../../viewer/inspect/viewProps";
import { emptyAccessoryRecord, hasAccessories, isCharmId, isStickerId, type AccessoryRecord } from "../../model/accessories/record";
import type { CatalogItem } from "../../model/catalog/items";
import { WearEditor } from "../catalog/WearEditor";
import { AccessoryChooser, type ChooserListRenderer } from "./AccessoryChooser";
import {
  finishPlacement, sectionOfTab, shownAccessoryTab, startPlacement, type AccessoryChooser as ChooserState, type AccessoryKind, type AccessoryTab, type PlacementState,
} from "./accessoryFlows";
import { AccessoryPanel } from "./AccessoryPanel";
import { accessorySurfaces, surfaceInUse, surfaceRecord, type SurfaceKind } from "./accessorySurfaces";
import { frostOf, setFrostOf, strokeFrost } from "../../model/frost/frostRecord";
import type { FrostStrokeHandler } from "../../viewer/frost/FrostBrush";
import { FrostPanel, type FrostBrush } from "./FrostPanel";
import { FROST_SURFACE_LABELS, frostRecordOf, frostSurfaceOptions, studioFrostScope } from "./frostScope";
import type { FrostSurface } from "../../model/frost/frostRecord";
import { PlacementBar } from "./PlacementBar";
import { NEUTRAL_FINISH, type Finish } from "../../model/catalog/wear";
import { hasAdjustableFinish, studioItemKind } from "../../model/catalog/itemKind";
import type { SectionContext } from "./PanelSections";
import { availableSections, defaultSection, shownSection, startSection, type StudioSection } from "./sections";
import { sourceBadge } from "./sourceBadge";
import { StudioDock } from "./StudioDock";
import { useStudioScreenshot } from "./screenshot";
import type { CaptureFunction } from "../../viewer/models/SceneCapture";
import { StudioHeading } from "./StudioHeading";
import { placementKeyAction, studioKeyAction } from "./studioKeys";
import { StudioPanel } from "./StudioPanel";
import { StudioPickerDialog, type PickerListRenderer } from "./StudioPickerDialog";
import { firstPersonRefused, initialStudioState, studioReducer } from "./studioState";
import { STUDIO_POSITION_KEY, WEAPON_EDITOR_POSITION_KEY, useFloatingPanel } from "./useFloatingPanel";
import { canHoldInFirstPerson, chooseView, weaponHiddenInFirstPerson, type HeldWeapon } from "./viewChoice";
import { FirstPersonView, type FirstPersonStatus } from "../../viewer/firstPerson/FirstPersonView";
import type { ClipTransport, TimelineReport } from "../../viewer/playback/ClipPlayer";
import { AnimationBrowser } from "../animations/AnimationBrowser";
import type { AnimationChoice, PlaybackRequest } from "../../model/animations/animationChoice";
import { animationLabel } from "../animations/clipKind";
import { weaponFamily } from "../../model/animations/libraryClip";
import { observable, type TimelineState } from "../animations/timeline";
import { TimelineTransport } from "../animations/TimelineTransport";
import { PetAnimationPanel, shownPetClip } from "./PetAnimationPanel";
import { WeaponEditor, type EditorMode } from "./WeaponEditor";
import type { WeaponEditRequest, WeaponEditSaver } from "./weaponEdit";

const NO_FAVORITES: ReadonlySet<string> = new Set();
const NO_WEAPON_NAMES: ReadonlyMap<number, string> = new Map();
const noServerViewmodels = () => false;
const ignore = () => {};
const NO_RECORDS: Readonly<Record<string, AccessoryRecord>> = Object.freeze({});
const NO_NAMES: ReadonlyMap<string, string> = new Map();
const EMPTY_RECORD = emptyAccessoryRecord();
const CONFIRMATION_MS = 1400;

export interface InspectStudioProps {
  item: CatalogItem;
  finish: Finish;
  setFinish: (finish: Finish) => void;
  /** Chosen gloves, or null for the default gloves. */
  glove: CatalogItem | null;
  gloveFinish: Finish;
  setGloveFinish: (finish: Finish) => void;
  setGloves: (gloves: CatalogItem | null) => void;
  /** Agents: the weapon in hand. */
  agentWeapon: CatalogItem | null;
  agentWeaponFinish: Finish;
  setAgentWeaponFinish: (finish: Finish) => void;
  setAgentWeapon: (weapon: CatalogItem | null) => void;
  shoulderPet?: string | null;
  setShoulderPet?: (pet: string | null) => void;
  /** The weapon's accessory record and its setter. */
  craft?: AccessoryRecord;
  setCraft?: (record: AccessoryRecord) => void;
  /** Accessory records of the other surfaces, by item id. */
  crafts?: Readonly<Record<string, AccessoryRecord>>;
  setSurfaceCraft?: (itemId: string, record: AccessoryRecord) => void;
  accessoryNames?: ReadonlyMap<string, string>;
  /** The root's list body for the sticker, charm and pet choosers. */
  renderChooserList?: ChooserListRenderer;
  openItem: (item: CatalogItem) => void;
  source: ServerContext;
  hasServerViewmodel?: (weapon: HeldWeapon) => boolean;
  /** Shows what the item holds (cases); absent when it holds nothing the catalogue has. */
  showContents?: () => void;
  /** Scene preferences. */
  angle: ViewAngle;
  setAngle: (angle: ViewAngle) => void;
  theme: Theme;
  expanded: boolean;
  setExpanded: (expanded: boolean) => void;
  favorite: boolean;
  toggleFavorite: (id: string) => void;
  showMessage: (text: string) => void;
  renderPickerList: PickerListRenderer;
  openSourceSettings?: () => void;
  onServerAssetError?: () => void;
  /** Opens the root's "Save loadout" dialog for the agent being dressed. */
  saveLoadout?: () => void;
  /** The name of the saved loadout the agent came from. */
  savedLoadoutName?: string;
  /** Screenshot preference "Transparent background". */
  captureAlpha?: boolean;
  setCaptureAlpha?: (alpha: boolean) => void;
  /** Agents: the chosen animation, the request the player follows, and how to change them. */
  agentAnimation?: AnimationChoice | null;
  agentPlayback?: PlaybackRequest | null;
  playAnimation?: (choice: AnimationChoice | null, fromLibrary: boolean) => void;
  setAnimationLoop?: (loop: boolean) => void;
  /** Pets: the clip remembered for the pet. */
  petAnimation?: string | null;
  setPetAnimation?: (itemId: string, clip: string) => void;
  animationFavorites?: ReadonlySet<string>;
  toggleAnimationFavorite?: (id: string) => void;
  /** Weapon names by definition index, for the gear of library clips. */
  weaponNames?: ReadonlyMap<number, string>;
  /** Agents: commits the loadout weapon editor's weapon, record and finish. */
  saveWeaponEdit?: WeaponEditSaver;
  /** Agents: told when the loadout weapon editor opens and closes. */
  onWeaponEdit?: (open: boolean) => void;
  /** Set on the studio inside the loadout weapon editor. */
  editor?: EditorMode;
}

interface PetRequest {
  itemId: string;
  clip: string | null;
  loop: boolean;
  serial: number;
}

interface ViewReports {
  key: string;
  paint: StudioPaintStatus | null;
  demo: DemoSource | null;
  load: "loading" | "ready" | "error" | null;
  scene: StudioSceneStatus | null;
  warning: string;
  accessories: AccessoryStatus | null;
  accessoryWarning: string;
  petWarning: string;
  pet: ShoulderPetState | null;
  firstPerson: FirstPersonStatus | null;
}

const noReports = (key: string): ViewReports => ({
  key, paint: null, demo: null, load: null, scene: null, warning: "", accessories: null, accessoryWarning: "", petWarning: "", pet: null, firstPerson: null,
});

function heldWeapon(item: CatalogItem): HeldWeapon | null {
  return item.defindex === undefined || item.paintindex === undefined ? null : { defindex: item.defindex, paintindex: item.paintindex, glove: item.category === "gloves" };
}

export function InspectStudio(props: InspectStudioProps) {
  const { item, glove, agentWeapon, source, expanded, setExpanded, showMessage, setAngle, editor } = props;
  const text = useText();
  const language = useLanguage();
  const reducedMotion = usePrefersReducedMotion();
  const kind = studioItemKind(item);
  const agent = kind.kind === "agent";
  const server = source.server !== null;
  const hasServerViewmodel = props.hasServerViewmodel ?? noServerViewmodels;
  const [state, dispatch] = useReducer(studioReducer, null, () =>
    initialStudioState(
      startSection(readStudioPanel(readStored(STUDIO_PANEL_KEY)), { inEditor: editor !== undefined, agentPlaying: agent && (props.agentPlayback?.clip ?? null) !== null }),
      kind.kind === "glove",
    ),
  );

  // The open section outlives items and restarts.
  const storedSection = useRef(state.section);
  useEffect(() => {
    if (storedSection.current === state.section) return;
    storedSection.current = state.section;
    if (editor) return;
    writeStored(STUDIO_PANEL_KEY, JSON.stringify(state.section));
  }, [state.section]);

  const shownItem = useRef(item.id);
  useEffect(() => {
    if (shownItem.current === item.id) return;
    shownItem.current = item.id;
    dispatch({ type: "item-changed", glove: kind.kind === "glove" });
  }, [item.id, kind.kind]);

  // Accessories: the surface in use, its record, the chooser and a running placement.
  const craft = props.craft ?? EMPTY_RECORD;
  const crafts = props.crafts ?? NO_RECORDS;
  const names = props.accessoryNames ?? NO_NAMES;
  const [surfaceChoice, setSurfaceChoice] = useState<SurfaceKind>("weapon");
  const [accessoryTab, setAccessoryTab] = useState<AccessoryTab>("wear");
  const [selectedSlots, setSelectedSlots] = useState({ sticker: 0, charm: 0 });
  const [chooser, setChooser] = useState<ChooserState | null>(null);
  const [placement, setPlacement] = useState<PlacementState | null>(null);
  const [confirmation, setConfirmation] = useState<string | null>(null);
  const [frostBrush, setBrushState] = useState<FrostBrush | null>(null);
  const surfaces = accessorySurfaces({ item, kind, agentWeapon, glove, shoulderPet: agent ? props.shoulderPet ?? null : null, craft, names });
  const surface = surfaceInUse(surfaces, surfaceChoice);
  const record = surface ? surfaceRecord(surface, craft, crafts) : null;
  const anyAccessories = surfaces.some((entry) => hasAccessories(surfaceRecord(entry, craft, crafts)));
  // The records of the surfaces besides the weapon, the one being placed on as edited.
  const surfaceCrafts: SurfaceCrafts = {};
  for (const entry of surfaces) {
    if (entry.kind !== "weapon") surfaceCrafts[entry.kind] = placement?.surface === entry.kind ? placement.record : surfaceRecord(entry, craft, crafts);
  }
  const twoTabs = !agent && surfaces.some((entry) => entry.kind === "weapon");
  const placing = placement !== null;
  const frostSurfaces = frostSurfaceOptions(surfaces, item, kind.kind === "weapon" ? glove : null);
  const frostRecords = studioFrostScope(kind, frostSurfaces, craft, crafts);
  const frostKey = JSON.stringify(frostRecords);
  // The view keeps its frost scope while the records it holds stay the same.
  const frostScope = useMemo(() => frostRecords, [frostKey]);
  const weaponKey = agentWeapon?.id ?? "";
  useEffect(() => {
    setChooser(null);
    setPlacement(null);
    setBrushState(null);
  }, [item.id, weaponKey]);
  useEffect(() => {
    if (!confirmation) return;
    const timer = setTimeout(() => setConfirmation(null), CONFIRMATION_MS);
    return () => clearTimeout(timer);
  }, [confirmation]);
  // An agent's weapon is edited in the loadout weapon editor, not on the small weapon in its hand.
  const [weaponEdit, setWeaponEdit] = useState<WeaponEditRequest | null>(null);
  const editing = weaponEdit !== null;
  const { onWeaponEdit } = props;
  useEffect(() => {
    if (!editing) return;
    onWeaponEdit?.(true);
    return () => onWeaponEdit?.(false);
  }, [editing, onWeaponEdit]);
  const { setCraft, setSurfaceCraft } = props;
  const setRecordOf = useCallback(
    (target: { kind: FrostSurface; itemId: string }, next: AccessoryRecord) => (target.kind === "weapon" ? setCraft?.(next) : setSurfaceCraft?.(target.itemId, next)),
    [setCraft, setSurfaceCraft],
  );

  const choice = chooseView({
    item, kind, agentWeapon, glove, firstPerson: state.firstPerson, inEditor: editor !== undefined, hasAccessories: anyAccessories, placing,
    placingOnGloves: placement?.surface === "gloves", server, hasServerViewmodel,
  });
  // Choosing a brush puts its surface in the view that shows it.
  const setFrostBrush = (brush: FrostBrush | null) => {
    setBrushState(brush);
    if (brush) dispatch({ type: "frost-brush", surface: brush.target.surface, canFirstPerson: choice.firstPersonPossible });
  };
  const offered = availableSections({
    kind, firstPerson: choice.view === "first-person", hasGloves: glove !== null, agentWeaponAdjustable: hasAdjustableFinish(agentWeapon), surfaceHasRecord: record !== null,
  });
  const fallback = defaultSection(kind);
  const chosenSection = shownSection(state.section, offered, fallback);
  // The two-tab weapon panel has no overview of its own: it opens on the wear editor.
  const section = twoTabs && chosenSection === "overview" ? "finish" : chosenSection;

  const stage = useRef<HTMLDivElement>(null);
  const thirdPersonCapture = useRef<CaptureFunction | null>(null);
  const firstPersonCapture = useRef<CaptureFunction | null>(null);
  const panel = useRef<HTMLElement>(null);
  const panelShown = section !== null && !expanded;
  const panelActive = panelShown && (choice.view !== "first-person" || placement?.surface === "gloves");
  const floating = useFloatingPanel({ storageKey: editor ? WEAPON_EDITOR_POSITION_KEY : STUDIO_POSITION_KEY, active: panelActive, stage, panel });

  // What the views report, kept only for the view and item that reported it.
  // Keyed by the item: an agent's third-person view stays mounted under first person and keeps its reports.
  const viewKey = item.id;
  const [reports, setReports] = useState<ViewReports>(() => noReports(viewKey));
  const current = reports.key === viewKey ? reports : noReports(viewKey);
  const report = useCallback(
    (change: Partial<ViewReports>) => setReports((previous) => ({ ...(previous.key === viewKey ? previous : noReports(viewKey)), ...change })),
    [viewKey],
  );
  const onPaintStatus = useCallback((paint: StudioPaintStatus) => report({ paint }), [report]);
  const onSource = useCallback((demo: DemoSource) => report({ demo }), [report]);
  const onLoadState = useCallback((loaded: { state: "loading" | "ready" | "error" }) => report({ load: loaded.state }), [report]);
  const onSceneStatus = useCallback((scene: StudioSceneStatus) => report({ scene }), [report]);
  const onWarning = useCallback((warning: string) => report({ warning }), [report]);
  const onAccessories = useCallback((accessories: AccessoryStatus | null) => report({ accessories }), [report]);
  const onAccessoryWarning = useCallback((accessoryWarning: string) => report({ accessoryWarning }), [report]);
  const onPetWarning = useCallback((petWarning: string) => report({ petWarning }), [report]);
  const onPetState = useCallback((pet: ShoulderPetState | null) => report({ pet }), [report]);
  const onFirstPersonStatus = useCallback((firstPerson: FirstPersonStatus) => report({ firstPerson }), [report]);

  const badge = sourceBadge({ view: choice.view, demoSource: current.demo, firstPersonState: current.firstPerson?.state ?? null, paintStatus: current.paint, server });
  const firstPersonFailed = current.firstPerson !== null && (current.firstPerson.state === "error" || current.firstPerson.weaponPaint === "unavailable" || current.firstPerson.glovePaint === "unavailable");
  const assetFailed =
    current.load === "error" || current.paint === "unavailable" || current.scene?.state === "error" || Boolean(current.scene?.clipError) || firstPersonFailed;
  const { onServerAssetError } = props;
  useEffect(() => {
    if (server && assetFailed) onServerAssetError?.();
  }, [server, assetFailed, onServerAssetError]);

  // Clips: the request the view plays, its timeline and the transport that pauses and seeks it.
  const pet = kind.kind === "pet";
  const [petRequest, setPetRequest] = useState<PetRequest | null>(null);
  // A pet without a request of this screen plays the clip remembered for it.
  const petPlayback =
    petRequest && petRequest.itemId === item.id ? petRequest : pet && props.petAnimation ? { itemId: item.id, clip: props.petAnimation, loop: true, serial: 0 } : null;
  const playback: PlaybackRequest | null = agent
    ? props.agentPlayback ?? null
    : pet && petPlayback ? { clip: petPlayback.clip, source: "preset", loop: petPlayback.loop, serial: petPlayback.serial } : null;
  const timeline = useMemo(() => observable<TimelineState | null>(null), []);
  const transport = useRef<ClipTransport | null>(null);
  const onTimeline = useCallback(
    (report: TimelineReport | null) =>
      timeline.publish(report ? { serial: report.serial, clip: report.clip, source: report.source, time: report.time, duration: report.duration, paused: report.paused } : null),
    [timeline],
  );
  const { setPetAnimation } = props;
  const playPet = useCallback(
    (clip: string | null) => {
      setPetRequest((now) => ({ itemId: item.id, clip, loop: now && now.itemId === item.id ? now.loop : true, serial: Math.max(1, (now?.serial ?? 0) + 1) }));
      if (clip !== null) setPetAnimation?.(item.id, clip);
    },
    [item.id, setPetAnimation],
  );
  const scene = current.scene;

  const resetCamera = useCallback(() => {
    setAngle("initial");
    dispatch({ type: "reset-camera" });
  }, [setAngle]);

  const openSection = useCallback((next: StudioSection | null) => dispatch({ type: "open-section", section: next }), []);
  const beginPlacement = (accessory: AccessoryKind, slot: number, id: string) => {
    if (!surface || !record) return;
    setPlacement(startPlacement(record, surface.kind, accessory, slot, id));
    setSelectedSlots((current) => ({ ...current, [accessory]: slot }));
    setAccessoryTab(accessory);
    openSection("accessories");
  };
  const applyPlacement = useCallback(() => {
    setPlacement((current) => {
      if (!current) return null;
      const target = surfaces.find((entry) => entry.kind === current.surface);
      if (target) setRecordOf(target, finishPlacement(current));
      setConfirmation(current.target.kind === "charm" ? "Charm attached" : "Sticker applied");
      return null;
    });
  }, [surfaces, setRecordOf]);
  // The view showing the placement's surface draws the record being edited and takes the pointer.
  const accessoryPlacement = useMemo<PlacementRequest | null>(
    () =>
      placement
        ? {
            surface: placement.surface,
            kind: placement.target.kind, slot: placement.target.slot, point: placement.point, rotation: placement.rotation,
            interaction: placement.interaction, randomRequest: placement.randomRequest,
            scale: placement.record.stickers[placement.target.slot]?.scale ?? 1,
            onPick: (point) => setPlacement((now) => now && { ...now, point }),
            onApply: (point, rotation) => setPlacement((now) => now && { ...now, point: point ?? now.point, rotation }),
          }
        : null,
    [placement],
  );
  // The weapon editor performs the action that opened it, once.
  const performed = useRef(false);
  useEffect(() => {
    if (!editor || performed.current || !record) return;
    performed.current = true;
    const { action, accessory, slot } = editor.request;
    setSelectedSlots((current) => ({ ...current, [accessory]: slot }));
    setAccessoryTab(accessory);
    const id = accessory === "sticker" ? record.stickers[slot]?.id : record.charms[slot]?.id;
    if (action === "pick") setChooser({ kind: accessory, slot });
    else if (action === "place" && id) beginPlacement(accessory, slot, id);
  });
  const onEditorState = editor?.onState;
  const modelReady = current.load === "ready";
  const choosing = chooser !== null;
  useEffect(() => onEditorState?.({ ready: modelReady, placing, choosing }), [onEditorState, modelReady, placing, choosing]);
  const pickAccessory = (chosen: CatalogItem) => {
    const current = chooser;
    setChooser(null);
    if (!current) return;
    if (current.kind === "pet") props.setShoulderPet?.(chosen.id);
    else if (current.kind === "sticker" ? isStickerId(chosen.id) : isCharmId(chosen.id)) beginPlacement(current.kind, current.slot, chosen.id);
  };

  // The brush paints only in the frost section, outside placement, expanded mode and pickers.
  const brushActive = frostBrush !== null && section === "frost" && !placing && !expanded && state.picker === null && chooser === null;
  const screen = useRef<HTMLElement>(null);
  const keyState = useRef({ picker: state.picker, expanded, possible: choice.firstPersonPossible, placing, chooser: chooser !== null, applyPlacement, brushActive, editor });
  keyState.current = { picker: state.picker, expanded, possible: choice.firstPersonPossible, placing, chooser: chooser !== null, applyPlacement, brushActive, editor };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const now = keyState.current;
      // Another dialog over this screen (the weapon editor over its agent) takes the keys.
      const blocked = [...document.querySelectorAll("dialog[open]")].some((dialog) => !dialog.contains(screen.current));
      if (now.brushActive && event.key === "Escape" && !blocked) {
        setFrostBrush(null);
        event.preventDefault();
        return;
      }
      if (now.placing) {
        const step = placementKeyAction(event, blocked, document.activeElement);
        if (step === "cancel") setPlacement(null);
        else if (step === "apply") now.applyPlacement();
        else if (step === "move" || step === "rotate") setPlacement((current) => current && { ...current, interaction: step });
        if (step) {
          event.preventDefault();
          return;
        }
      }
      const action = studioKeyAction(event, { blocked, inEditor: now.editor !== undefined, firstPersonPossible: now.possible });
      if (action === "inspect") dispatch({ type: "inspect" });
      else if (action === "reset-camera") resetCamera();
      else if (action === "escape" && now.expanded) setExpanded(false);
      else if (action === "escape" && now.chooser) setChooser(null);
      else if (action === "escape" && now.picker) dispatch({ type: "close-picker" });
      else if (action === "escape" && now.editor) now.editor.cancel();
      else return;
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [resetCamera, setExpanded]);

  const pick = (chosen: CatalogItem | null) => {
    switch (state.picker) {
      case "items":
      case "weapon":
        dispatch({ type: "close-picker" });
        if (chosen) props.openItem(chosen);
        return;
      case "gloves":
        dispatch({ type: "choose-gloves", agent });
        props.setGloves(chosen);
        return;
      case "agent-weapon": {
        if (!chosen) {
          dispatch({ type: "no-weapon" });
          props.setAgentWeapon(null);
          return;
        }
        const canFirstPerson = canHoldInFirstPerson(heldWeapon(chosen), server, hasServerViewmodel);
        if (firstPersonRefused(state, canFirstPerson)) showMessage(text("Для этого предмета вид от первого лица недоступен.", "First-person view is unavailable for this item."));
        dispatch({ type: "choose-agent-weapon", canFirstPerson });
        props.setAgentWeapon(chosen);
        return;
      }
    }
  };

  const renderAccessories = (shown: StudioSection) => {
    if (!surface || !record) return null;
    const weaponSurface = surface.kind === "weapon";
    const inHand = weaponSurface && agent && !editor;
    const tab = shownAccessoryTab(shown, accessoryTab, weaponSurface);
    const wearPanel = weaponSurface && twoTabs ? (
      <WearEditor finish={props.finish} onChange={props.setFinish} kitMin={item.minFloat ?? 0} kitMax={item.maxFloat ?? 1} adjustable={hasAdjustableFinish(item)} />
    ) : undefined;
    const glovePanel = weaponSurface && twoTabs && choice.view === "first-person" && glove ? (
      <WearEditor finish={props.gloveFinish} onChange={props.setGloveFinish} kitMin={glove.minFloat ?? 0} kitMax={glove.maxFloat ?? 1} adjustable={hasAdjustableFinish(glove)} />
    ) : undefined;
    return (
      <div className="studio-section-stack">
        {surfaces.length > 1 && !editor ? (
          <label className="accessory-target">
            <span>{text("Куда прикрепить", "Attach to")}</span>
            <select
              value={surface.kind}
              disabled={placing}
              onChange={(event) => {
                setSurfaceChoice(event.target.value as SurfaceKind);
                setAccessoryTab("charm");
                openSection("accessories");
              }}
            >
              {surfaces.map((entry) => (
                <option key={entry.kind} value={entry.kind}>{`${text(...FROST_SURFACE_LABELS[entry.kind])} · ${entry.name}`}</option>
              ))}
            </select>
          </label>
        ) : null}
        <AccessoryPanel
          record={record}
          setRecord={(next) => setRecordOf(surface, next)}
          tab={tab}
          setTab={(next) => {
            setAccessoryTab(next);
            openSection(sectionOfTab(next));
          }}
          charmsOnly={!weaponSurface}
          wearPanel={wearPanel}
          glovePanel={glovePanel}
          definition={weaponSurface ? (agent ? agentWeapon?.defindex : item.defindex) : undefined}
          names={names}
          selected={selectedSlots}
          select={(accessory, slot) => {
            if (inHand) setWeaponEdit({ action: "select", accessory, slot });
            else setSelectedSlots((current) => ({ ...current, [accessory]: slot }));
          }}
          choose={(accessory, slot) => {
            if (inHand) return setWeaponEdit({ action: "pick", accessory, slot });
            setSelectedSlots((current) => ({ ...current, [accessory]: slot }));
            setChooser({ kind: accessory, slot });
          }}
          place={(accessory, slot) => {
            const id = accessory === "sticker" ? record.stickers[slot]?.id : record.charms[slot]?.id;
            if (id && inHand) setWeaponEdit({ action: "place", accessory, slot });
            else if (id) beginPlacement(accessory, slot, id);
          }}
          placing={placing}
        />
      </div>
    );
  };
  const onFrostStroke: FrostStrokeHandler = (target, stroke) => {
    const painted = frostSurfaces.find((entry) => entry.kind === target.surface);
    if (!painted) return;
    const owned = frostRecordOf(painted, craft, crafts);
    setRecordOf(painted, setFrostOf(owned, target, strokeFrost(frostOf(owned, target.slot), stroke)));
  };
  const renderFrost = () => (
    <FrostPanel
      brush={frostBrush}
      setBrush={setFrostBrush}
      surfaces={frostSurfaces.map((entry) => ({ surface: entry, record: frostRecordOf(entry, craft, crafts) }))}
      labels={FROST_SURFACE_LABELS}
      names={names}
      change={(target, next) => setRecordOf(target, next)}
    />
  );
  const firstPersonGloves = kind.kind === "glove" ? item : glove;
  const petName = agent && props.shoulderPet ? names.get(props.shoulderPet) ?? null : null;
  const animationFavorites = props.animationFavorites ?? NO_FAVORITES;
  const toggleAnimationFavorite = props.toggleAnimationFavorite ?? (() => {});
  const chosenLabel = props.agentAnimation
    ? props.agentAnimation.source === "preset" ? animationLabel(props.agentAnimation.clip, language === "en") : props.agentAnimation.label
    : null;
  const renderAnimations = () =>
    agent ? (
      <AnimationBrowser
        agentId={item.id}
        heldDefinition={agentWeapon?.defindex ?? null}
        heldFamily={weaponFamily(agentWeapon)}
        weaponNames={props.weaponNames ?? NO_WEAPON_NAMES}
        status={{ state: scene?.state ?? "loading", presets: scene?.clips ?? [], preparing: scene?.loadingClip ?? null, clipError: scene?.clipError ?? null }}
        selection={props.agentAnimation ?? null}
        favorites={animationFavorites}
        toggleFavorite={toggleAnimationFavorite}
        play={(choice, fromLibrary) => props.playAnimation?.(choice, fromLibrary)}
        source={source}
      />
    ) : (
      <PetAnimationPanel
        itemId={item.id}
        state={scene?.state ?? null}
        message={scene?.message}
        clips={scene?.clips ?? []}
        current={petPlayback?.clip ?? scene?.playing ?? null}
        favorites={animationFavorites}
        toggleFavorite={toggleAnimationFavorite}
        choose={playPet}
      />
    );
  const sectionContext: SectionContext = {
    item, agent, finish: props.finish, setFinish: props.setFinish, glove, gloveFinish: props.gloveFinish, setGloveFinish: props.setGloveFinish,
    agentWeapon, agentWeaponFinish: props.agentWeaponFinish, setAgentWeaponFinish: props.setAgentWeaponFinish,
    stickerWear: state.stickerWear, setStickerWear: (wear) => dispatch({ type: "sticker-wear", wear }),
    openSection, openGlovesPicker: () => dispatch({ type: "open-picker", picker: "gloves" }),
    openWeaponPicker: () => dispatch({ type: "open-picker", picker: "agent-weapon" }),
    accessories: record ? renderAccessories : undefined,
    twoTabs,
    frost: renderFrost,
    animations: agent || pet ? renderAnimations : undefined,
    animationLabel: agent ? chosenLabel : undefined,
    shoulderPet: agent && props.setShoulderPet
      ? {
          name: props.shoulderPet ? petName ?? props.shoulderPet : null,
          known: petName !== null,
          choose: () => setChooser({ kind: "pet", slot: 0 }),
          remove: () => props.setShoulderPet?.(null),
        }
      : undefined,
    saveLoadout: agent ? props.saveLoadout : undefined,
  };

  const animated = agent || kind.kind === "pet";
  const floor = animated && choice.view === "studio";
  const backdrop = floor ? (props.theme === "white" ? "neutral" : "graphite") : "warehouse";
  const screenshot = useStudioScreenshot({
    firstPerson: firstPersonCapture, thirdPerson: thirdPersonCapture, firstPersonShown: choice.view === "first-person",
    alpha: props.captureAlpha ?? false, backdrop, item, finish: props.finish, showMessage,
  });
  // The timeline bar carries its own snapshot button; the dock's hides while it shows.
  const timelineShown = Boolean(
    animated && !expanded && choice.view === "studio" && !placing && (section === "animations" || (agent ? props.agentAnimation : petPlayback?.clip)),
  );
  const common = {
    angle: props.angle, resetRevision: state.resetRevision, panelOffset: floating.offset, suspended: editing, reducedMotion, english: language === "en",
    capture: thirdPersonCapture,
  };
  return (
    <section
      ref={screen}
      className={expanded ? "inspect-studio inspect-studio--expanded" : "inspect-studio"}
      aria-label={text("Студия 3D-осмотра", "3D inspection studio")}
      data-item-id={item.id}
    >
      {!expanded ? (
        <StudioHeading
          item={item}
          finish={props.finish}
          gloves={agent || choice.view === "first-person" ? glove : null}
          badge={badge}
          openSourceSettings={props.openSourceSettings}
          favorite={props.favorite}
          toggleFavorite={props.toggleFavorite}
          showContents={editor ? undefined : props.showContents}
          saveLoadout={agent ? props.saveLoadout : undefined}
          saveDisabled={placing}
          savedLoadoutName={agent ? props.savedLoadoutName : undefined}
          title={editor?.title}
        />
      ) : null}
      <div
        ref={stage}
        className="studio-stage"
        data-view={choice.view}
        data-first-person={choice.firstPersonPossible ? String(state.firstPerson) : "unavailable"}
        data-reset-revision={state.resetRevision}
        data-panel-offset={floating.offset.toFixed(4)}
        data-backdrop={backdrop}
        data-placing={placing || undefined}
        data-accessories={current.accessories ?? undefined}
        data-shoulder-pet={current.pet ?? undefined}
      >
        {!floor ? (
          <div className="studio-backdrop" aria-hidden="true">
            <WarehouseAtmosphere reduced={reducedMotion} />
          </div>
        ) : null}
        <div className="studio-view">
          {choice.view === "demo" ? (
            <DemoKnifeView {...common} finish={props.finish} craft={record ?? undefined} onSource={onSource} onPaintStatus={onPaintStatus} />
          ) : null}
          {choice.view === "studio" || (agent && choice.view === "first-person") ? (
            <div className="studio-view-layer" hidden={choice.view === "first-person"}>
            <StudioModelView
              {...common}
              suspended={editing || choice.view === "first-person"}
              item={item}
              finish={props.finish}
              source={source}
              agentWeapon={agent ? agentWeapon : null}
              agentWeaponFinish={props.agentWeaponFinish}
              glove={agent ? glove : null}
              gloveFinish={props.gloveFinish}
              stickerWear={state.stickerWear}
              shoulderPet={agent ? props.shoulderPet ?? null : null}
              onPaintStatus={onPaintStatus}
              onSceneStatus={onSceneStatus}
              onLoadState={onLoadState}
              onWarning={onWarning}
              craft={placement?.surface === "weapon" ? placement.record : craft}
              surfaceCrafts={surfaceCrafts}
              accessoryNames={names}
              accessoryPlacement={choice.view === "first-person" ? null : accessoryPlacement}
              onAccessories={onAccessories}
              onAccessoryWarning={onAccessoryWarning}
              onShoulderPetError={onPetWarning}
              onShoulderPetState={onPetState}
              placing={placing || brushActive}
              frost={frostScope}
              frostBrush={brushActive ? frostBrush : null}
              onFrostStroke={onFrostStroke}
              playback={playback}
              onTimeline={onTimeline}
              transport={transport}
            />
            </div>
          ) : null}
          {choice.view === "first-person" && choice.firstPersonWeapon ? (
            <FirstPersonView
              {...common}
              capture={firstPersonCapture}
              definitionIndex={choice.firstPersonWeapon.defindex}
              paintIndex={choice.firstPersonWeapon.paintindex}
              gloveDefinitionIndex={firstPersonGloves?.defindex ?? null}
              glovePaintIndex={firstPersonGloves ? firstPersonGloves.paintindex ?? 0 : null}
              weaponFinish={kind.kind === "weapon" ? props.finish : agent ? props.agentWeaponFinish : NEUTRAL_FINISH}
              gloveFinish={kind.kind === "glove" ? props.finish : props.gloveFinish}
              gloveInspection={kind.kind === "glove"}
              weaponHidden={weaponHiddenInFirstPerson({ glovesOnly: state.glovesOnly, kind, accessoryOnGloves: placement?.surface === "gloves", agentWeapon })}
              inspect={state.inspect}
              animation={state.animation}
              placing={placement?.surface === "gloves"}
              craft={kind.kind === "glove" ? undefined : craft}
              gloveCraft={
                placement?.surface === "gloves" ? placement.record : firstPersonGloves && Object.hasOwn(crafts, firstPersonGloves.id) ? crafts[firstPersonGloves.id] : undefined
              }
              glovePlacement={placement?.surface === "gloves" ? accessoryPlacement : null}
              accessoryNames={names}
              onAccessoryWarning={onAccessoryWarning}
              source={source}
              onStatus={onFirstPersonStatus}
              frostBrush={brushActive ? frostBrush : null}
              onFrostStroke={onFrostStroke}
            />
          ) : null}
        </div>
        {choice.view === "first-person" ? (
          current.firstPerson?.message ? <p className="studio-warning" role="status">{current.firstPerson.message}</p> : null
        ) : current.warning || current.accessoryWarning || current.petWarning ? (
          <p className="studio-warning" role="status">{[current.warning, current.accessoryWarning, current.petWarning].filter(Boolean).join(" ")}</p>
        ) : null}
        {placement ? (
          <PlacementBar
            placement={placement}
            name={names.get(placement.itemId)}
            setInteraction={(interaction) => setPlacement((now) => now && { ...now, interaction })}
            randomPoint={() => setPlacement((now) => now && { ...now, randomRequest: now.randomRequest + 1 })}
            reset={() => setPlacement((now) => now && { ...now, point: null, rotation: now.target.kind === "sticker" ? 0 : now.rotation })}
            cancel={() => setPlacement(null)}
            done={applyPlacement}
          />
        ) : null}
        {confirmation ? <p className="accessory-confirmation" role="status">{confirmation}</p> : null}
        {timelineShown ? (
          <TimelineTransport
            timeline={timeline}
            transport={transport}
            request={playback}
            clipName={
              (agent ? chosenLabel : petPlayback?.clip ? animationLabel(petPlayback.clip, language === "en") : null) ?? text("Выберите клип", "Choose a clip")
            }
            loop={agent ? props.agentAnimation?.loop ?? true : petPlayback?.loop ?? true}
            preparing={agent && scene?.loadingClip != null && scene.loadingClip === props.agentPlayback?.clip}
            retry={agent && scene?.clipError != null && scene.clipError.clip === props.agentPlayback?.clip}
            play={
              agent
                ? props.agentAnimation ? () => props.playAnimation?.(props.agentAnimation ?? null, false) : undefined
                : () => playPet(shownPetClip(scene?.clips ?? [], petPlayback?.clip ?? null))
            }
            stop={() => (agent ? props.playAnimation?.(null, false) : playPet(null))}
            setLoop={(loop) => (agent ? props.setAnimationLoop?.(loop) : setPetRequest((now) => (now ? { ...now, loop } : now)))}
            snapshot={() => void screenshot.saveStudioScreenshot()}
            snapshotBusy={screenshot.busy}
          />
        ) : null}
        {panelShown && section ? (
          <StudioPanel
            ref={panel}
            kind={kind}
            section={section}
            offered={offered}
            openSection={openSection}
            close={() => openSection(null)}
            context={sectionContext}
            twoTabs={twoTabs}
            transform={floating.transform}
            onHeaderPointerDown={floating.onHeaderPointerDown}
            onHeaderKeyDown={floating.onHeaderKeyDown}
          />
        ) : null}
        {chooser && !expanded && props.renderChooserList ? (
          <AccessoryChooser chooser={chooser} renderList={props.renderChooserList} pick={pickAccessory} close={() => setChooser(null)} />
        ) : null}
        {state.picker && !expanded ? (
          <StudioPickerDialog
            picker={state.picker}
            renderList={props.renderPickerList}
            pick={pick}
            close={() => dispatch({ type: "close-picker" })}
            glovesOnly={choice.view === "first-person" ? { on: state.glovesOnly, toggle: () => dispatch({ type: "toggle-gloves-only" }) } : null}
          />
        ) : null}
      </div>
      {weaponEdit && agentWeapon ? (
        <WeaponEditor
          weapon={agentWeapon}
          record={craft}
          finish={props.agentWeaponFinish}
          angle={props.angle}
          request={weaponEdit}
          loadoutName={props.savedLoadoutName}
          stage={stage}
          save={props.saveWeaponEdit}
          close={() => setWeaponEdit(null)}
        >
          {(copies) => (
            <InspectStudio
              item={agentWeapon}
              finish={copies.finish}
              setFinish={copies.setFinish}
              glove={null}
              gloveFinish={NEUTRAL_FINISH}
              setGloveFinish={ignore}
              setGloves={ignore}
              agentWeapon={null}
              agentWeaponFinish={NEUTRAL_FINISH}
              setAgentWeaponFinish={ignore}
              setAgentWeapon={ignore}
              craft={copies.record}
              setCraft={copies.setRecord}
              accessoryNames={names}
              renderChooserList={props.renderChooserList}
              openItem={ignore}
              source={source}
              hasServerViewmodel={props.hasServerViewmodel}
              angle={copies.angle}
              setAngle={copies.setAngle}
              theme={props.theme}
              expanded={false}
              setExpanded={ignore}
              favorite={false}
              toggleFavorite={ignore}
              showMessage={showMessage}
              renderPickerList={props.renderPickerList}
              openSourceSettings={props.openSourceSettings}
              onServerAssetError={props.onServerAssetError}
              captureAlpha={props.captureAlpha}
              setCaptureAlpha={props.setCaptureAlpha}
              editor={copies.editor}
            />
          )}
        </WeaponEditor>
      ) : null}
      <StudioDock
        editor={editor !== undefined}
        expanded={expanded}
        setExpanded={setExpanded}
        reducedMotion={reducedMotion}
        panelOpen={section !== null}
        togglePanel={() => openSection(section === null ? fallback : null)}
        openCatalog={() => dispatch({ type: "open-picker", picker: "items" })}
        openAnimations={animated ? () => openSection("animations") : undefined}
        viewToggle={
          agent || choice.firstPersonPossible
            ? {
                label: agent ? (choice.view === "first-person" ? text("Третье лицо", "Third person") : text("Первое лицо", "First person")) : text("В руках", "In hand"),
                pressed: agent ? undefined : choice.view === "first-person",
                onClick: () => dispatch({ type: "toggle-view", agentNeedsWeapon: agent && !choice.firstPersonPossible }),
              }
            : null
        }
        firstPerson={choice.view === "first-person"}
        firstPersonActions={
          choice.view === "first-person" && current.firstPerson?.state === "ready"
            ? {
                draw: current.firstPerson.canDraw && kind.kind !== "glove" ? () => dispatch({ type: "first-person-animation", action: "draw" }) : undefined,
                inspect: current.firstPerson.canInspect ? () => dispatch({ type: "inspect" }) : undefined,
                reload: current.firstPerson.canReload ? () => dispatch({ type: "first-person-animation", action: "reload" }) : undefined,
              }
            : null
        }
        loadoutPickers={agent || choice.firstPersonPossible ? { gloves: kind.kind !== "glove", weapon: true } : null}
        openGloves={() => dispatch({ type: "open-picker", picker: "gloves" })}
        openWeapon={() => dispatch({ type: "open-picker", picker: agent ? "agent-weapon" : "weapon" })}
        resetCamera={resetCamera}
        screenshot={{
          busy: screenshot.busy,
          save: () => void screenshot.saveStudioScreenshot(),
          hidden: timelineShown,
          alpha: props.captureAlpha ?? false,
          setAlpha: (alpha) => props.setCaptureAlpha?.(alpha),
        }}
      />
    </section>
  );
}
