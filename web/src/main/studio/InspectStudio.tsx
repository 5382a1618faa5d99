// The inspect studio: one catalogue item in its 3D view, with the floating settings panel, the
// dock and the pickers around it. Each concern lives in its hook and panel; this frame wires them.
import { useCallback, useEffect, useReducer, useRef, useState, type CSSProperties } from "react";
import { STUDIO_PANEL_KEY, readStored, readStudioPanel, useLanguage, usePrefersReducedMotion, useText, writeStored, type ViewAngle } from "../../shared";
import { WarehouseAtmosphere } from "../../viewer/studio/WarehouseAtmosphere";
import type { CaptureFunction } from "../../viewer/models/SceneCapture";
import type { CatalogItem } from "../../model/catalog/items";
import { AccessoryChooser } from "./AccessoryChooser";
import { hasAdjustableFinish, studioItemKind } from "../../model/catalog/itemKind";
import { useStudioScreenshot } from "./screenshot";
import { availableSections, defaultSection, shownSection, startSection, type StudioSection } from "./sections";
import { sourceBadge } from "./sourceBadge";
import { StageNotices } from "./StageNotices";
import { StudioDock } from "./StudioDock";
import { StudioHeading } from "./StudioHeading";
import { StudioPanel } from "./StudioPanel";
import { StudioPickerDialog } from "./StudioPickerDialog";
import { studioSectionContext } from "./studioSectionContext";
import { useStudioServices } from "./studioServices";
import { initialStudioState, studioReducer } from "./studioState";
import { editorSubject, type StudioLoadout, type StudioSubject } from "./studioSubject";
import { StudioTimeline } from "./StudioTimeline";
import { StudioViews } from "./StudioViews";
import { useAccessoryPlacement, useRecordSetter } from "./useAccessoryPlacement";
import { useFirstPerson } from "./useFirstPerson";
import { STUDIO_POSITION_KEY, WEAPON_EDITOR_POSITION_KEY, useFloatingPanel } from "./useFloatingPanel";
import { useFrostBrush } from "./useFrostBrush";
import { usePetAnimation } from "./usePetAnimation";
import { useStudioKeys } from "./useStudioKeys";
import { assetFailed, useViewReports } from "./useViewReports";
import { useWeaponEditing } from "./useWeaponEditing";
import { WeaponEditor, type EditorMode } from "./WeaponEditor";

const ignore = () => {};
const NO_NAMES: ReadonlyMap<string, string> = new Map();

export interface InspectStudioProps {
  /** False while another page shows: the studio stays as it is, draws nothing and takes no keys. */
  active?: boolean;
  subject: StudioSubject;
  openItem: (item: CatalogItem) => void;
  /** Shows what the item holds (cases); absent when it holds nothing the catalogue has. */
  showContents?: () => void;
  angle: ViewAngle;
  setAngle: (angle: ViewAngle) => void;
  expanded: boolean;
  setExpanded: (expanded: boolean) => void;
  favorite: boolean;
  toggleFavorite: (id: string) => void;
  loadout?: StudioLoadout;
  /** Set on the studio inside the loadout weapon editor. */
  editor?: EditorMode;
}

export function InspectStudio(props: InspectStudioProps) {
  const { subject, expanded, setExpanded, setAngle, editor, loadout } = props;
  const { item, glove, agentWeapon } = subject;
  const services = useStudioServices();
  const names = services.accessoryNames ?? NO_NAMES;
  const text = useText();
  const language = useLanguage();
  const reducedMotion = usePrefersReducedMotion();
  const kind = studioItemKind(item);
  const agent = kind.kind === "agent";
  const server = services.source.server !== null;
  const gloveItem = kind.kind === "glove";
  const start = { inEditor: editor !== undefined, agentPlaying: agent && (subject.agentPlayback?.clip ?? null) !== null };
  const [state, dispatch] = useReducer(studioReducer, null, () =>
    initialStudioState(startSection(readStudioPanel(readStored(STUDIO_PANEL_KEY)), start), gloveItem),
  );

  // The open section outlives items and restarts.
  const storedSection = useRef(state.section);
  useEffect(() => {
    if (storedSection.current === state.section) return;
    storedSection.current = state.section;
    if (editor) return;
    writeStored(STUDIO_PANEL_KEY, JSON.stringify(state.section));
  }, [state.section]);

  // Another item resets the studio's state before anything of it shows (in the render itself): gloves
  // open in first person without a third-person model prepared for them first. An item opened from
  // another page, while the studio was put away, starts it afresh; one chosen in the studio keeps its view.
  const active = props.active ?? true;
  const [shown, setShown] = useState({ id: item.id, active });
  if (shown.id !== item.id || shown.active !== active) {
    setShown({ id: item.id, active });
    if (shown.id !== item.id && shown.active) dispatch({ type: "item-changed", glove: gloveItem });
    else if (shown.id !== item.id) dispatch({ type: "item-opened", glove: gloveItem, section: startSection(state.section, start) });
  }

  const openSection = useCallback((next: StudioSection | null) => dispatch({ type: "open-section", section: next }), []);
  const setRecordOf = useRecordSetter(subject);
  const accessories = useAccessoryPlacement({ subject, kind, agent, names, openSection, setRecordOf });
  const { record, placement, placing, chooser, twoTabs } = accessories;
  const reports = useViewReports(item.id);
  const { current } = reports;
  const weaponEditing = useWeaponEditing(editor, loadout?.onWeaponEdit, accessories, current.load === "ready");
  const { weaponEdit, editing } = weaponEditing;
  // The views hold still while the weapon editor covers them or the studio is put away.
  const still = editing || !active;
  const firstPerson = useFirstPerson({
    subject, kind, state, dispatch, inEditor: editor !== undefined, accessories, status: current.firstPerson, openItem: props.openItem,
  });
  const { choice } = firstPerson;
  const frost = useFrostBrush({
    subject, kind, surfaces: accessories.surfaces, craft: accessories.craft, crafts: accessories.crafts, setRecordOf,
    onBrush: (surface) => dispatch({ type: "frost-brush", surface, canFirstPerson: choice.firstPersonPossible }),
  });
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
  // The panel ends above the timeline bar while it shows.
  const [timelineBar, setTimelineBar] = useState<HTMLElement | null>(null);
  const floating = useFloatingPanel({
    storageKey: editor ? WEAPON_EDITOR_POSITION_KEY : STUDIO_POSITION_KEY, shown: panelShown, active: panelActive, stage, panel, keepClear: timelineBar,
  });

  const badge = sourceBadge({ view: choice.view, demoSource: current.demo, firstPersonState: current.firstPerson?.state ?? null, paintStatus: current.paint, server });
  const failed = assetFailed(current);
  const { onServerAssetError } = services;
  useEffect(() => {
    if (server && failed) onServerAssetError?.();
  }, [server, failed, onServerAssetError]);

  const clips = usePetAnimation(subject, kind, language === "en");
  const resetCamera = useCallback(() => {
    setAngle("initial");
    dispatch({ type: "reset-camera" });
  }, [setAngle]);

  // The brush paints only in the frost section, outside placement, expanded mode and pickers.
  const brushActive = frost.brush !== null && section === "frost" && !placing && !expanded && state.picker === null && chooser === null;
  const screen = useRef<HTMLElement>(null);
  useStudioKeys(
    { active, picker: state.picker, expanded, possible: choice.firstPersonPossible, placing, chooser: chooser !== null, applyPlacement: accessories.applyPlacement, brushActive, editor },
    { screen, dispatch, setPlacement: accessories.setPlacement, clearBrush: () => frost.setBrush(null), closeChooser: () => accessories.setChooser(null), resetCamera, setExpanded },
  );

  const pet = kind.kind === "pet";
  const sectionContext = studioSectionContext({
    subject, agent, pet, inEditor: editor !== undefined, firstPersonView: choice.view === "first-person", stickerWear: state.stickerWear, dispatch, openSection,
    names, accessories, editWeapon: weaponEditing.setWeaponEdit, frost, scene: current.scene, clips, saveLoadout: loadout?.save,
  });

  const animated = agent || pet;
  const floor = animated && choice.view === "studio";
  const backdrop = floor ? (services.theme === "white" ? "neutral" : "graphite") : "warehouse";
  const screenshot = useStudioScreenshot({
    firstPerson: firstPersonCapture, thirdPerson: thirdPersonCapture, firstPersonShown: choice.view === "first-person",
    alpha: services.captureAlpha ?? false, backdrop, item, finish: subject.finish, showMessage: services.showMessage,
  });
  const saveScreenshot = () => void screenshot.saveStudioScreenshot();
  // The timeline bar carries its own snapshot button; the dock's hides while it shows.
  const timelineShown = Boolean(
    animated && !expanded && choice.view === "studio" && !placing && (section === "animations" || (agent ? subject.agentAnimation : clips.petPlayback?.clip)),
  );
  const common = {
    angle: props.angle, resetRevision: state.resetRevision, panelOffset: floating.offset, suspended: still, reducedMotion, english: language === "en",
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
          finish={subject.finish}
          gloves={agent || choice.view === "first-person" ? glove : null}
          badge={badge}
          openSourceSettings={services.openSourceSettings}
          favorite={props.favorite}
          toggleFavorite={props.toggleFavorite}
          showContents={editor ? undefined : props.showContents}
          saveLoadout={agent ? loadout?.save : undefined}
          saveDisabled={placing}
          savedLoadoutName={agent ? loadout?.savedName : undefined}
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
        style={{ "--stage-clear-left": `${floating.clear.left}px`, "--stage-clear-right": `${floating.clear.right}px` } as CSSProperties}
      >
        {!floor ? (
          <div className="studio-backdrop" aria-hidden="true">
            <WarehouseAtmosphere reduced={reducedMotion} />
          </div>
        ) : null}
        <StudioViews
          common={common} choice={choice} kind={kind} subject={subject} studio={state} accessories={accessories} on={reports.on}
          frost={{ brush: brushActive ? frost.brush : null, scope: frost.scope, onStroke: frost.onStroke }}
          clips={clips} editing={still} firstPersonCapture={firstPersonCapture}
        />
        <StageNotices view={choice.view} reports={current} accessories={accessories} names={names} />
        {/* The page's toasts show here, beside the panel: at the window's bottom they would cover the dock. */}
        {editor ? null : <div className="toast-host studio-toast-host" ref={active ? services.toastHost : undefined} />}
        {timelineShown ? (
          <StudioTimeline
            agent={agent} subject={subject} clips={clips} scene={current.scene} snapshot={{ save: saveScreenshot, busy: screenshot.busy }} barRef={setTimelineBar}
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
            maxHeight={floating.maxHeight}
            onHeaderPointerDown={floating.onHeaderPointerDown}
            onHeaderKeyDown={floating.onHeaderKeyDown}
          />
        ) : null}
        {chooser && !expanded && services.renderChooserList ? (
          <AccessoryChooser chooser={chooser} renderList={services.renderChooserList} pick={accessories.pickAccessory} close={() => accessories.setChooser(null)} />
        ) : null}
        {state.picker && !expanded ? (
          <StudioPickerDialog
            picker={state.picker}
            renderList={services.renderPickerList}
            pick={firstPerson.pick}
            close={() => dispatch({ type: "close-picker" })}
            glovesOnly={choice.view === "first-person" ? { on: state.glovesOnly, toggle: () => dispatch({ type: "toggle-gloves-only" }) } : null}
          />
        ) : null}
      </div>
      {weaponEdit && agentWeapon ? (
        <WeaponEditor
          weapon={agentWeapon}
          record={accessories.craft}
          finish={subject.agentWeaponFinish}
          angle={props.angle}
          request={weaponEdit}
          loadoutName={loadout?.savedName}
          stage={stage}
          save={loadout?.saveWeaponEdit}
          close={() => weaponEditing.setWeaponEdit(null)}
        >
          {(copies) => (
            <InspectStudio
              subject={editorSubject(agentWeapon, copies)}
              openItem={ignore}
              angle={copies.angle}
              setAngle={copies.setAngle}
              expanded={false}
              setExpanded={ignore}
              favorite={false}
              toggleFavorite={ignore}
              editor={copies.editor}
            />
          )}
        </WeaponEditor>
      ) : null}
      <StudioDock
        {...firstPerson.dock}
        editor={editor !== undefined}
        expanded={expanded}
        setExpanded={setExpanded}
        reducedMotion={reducedMotion}
        panelOpen={section !== null}
        togglePanel={() => openSection(section === null ? fallback : null)}
        openCatalog={() => dispatch({ type: "open-picker", picker: "items" })}
        openAnimations={animated ? () => openSection("animations") : undefined}
        animationsOpen={section === "animations"}
        openGloves={() => dispatch({ type: "open-picker", picker: "gloves" })}
        openWeapon={() => dispatch({ type: "open-picker", picker: agent ? "agent-weapon" : "weapon" })}
        resetCamera={resetCamera}
        screenshot={{
          busy: screenshot.busy, save: saveScreenshot, hidden: timelineShown, alpha: services.captureAlpha ?? false, setAlpha: (alpha) => services.setCaptureAlpha?.(alpha),
        }}
      />
    </section>
  );
}
