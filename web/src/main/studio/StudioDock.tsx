// The bottom dock: catalogue, panel, loadout pickers, camera reset and the expanded scene.
import { useEffect, useRef } from "react";
import { ScreenshotOptions } from "./ScreenshotOptions";
import { Icon, useText, type IconName } from "../../shared";

export interface StudioDockProps {
  /** The loadout weapon editor's dock: only the panel toggle and the view reset. */
  editor?: boolean;
  expanded: boolean;
  setExpanded: (expanded: boolean) => void;
  reducedMotion: boolean;
  panelOpen: boolean;
  togglePanel: () => void;
  openCatalog: () => void;
  /** Agents and pets: the animation section (it leaves first person). */
  openAnimations?: () => void;
  /** The animation section is the one open. */
  animationsOpen?: boolean;
  /** Gloves and weapon pickers: offered for agents and wherever first person is possible. */
  loadoutPickers: { gloves: boolean; weapon: boolean } | null;
  openGloves: () => void;
  openWeapon: () => void;
  resetCamera: () => void;
  /** Screenshot button and options; the button hides while the timeline bar shows. */
  screenshot?: ScreenshotControls;
  /** The first/third-person toggle: agents name the view to switch to, other items press "In hand". */
  viewToggle?: { label: string; pressed?: boolean; onClick: () => void } | null;
  /** The first-person view is shown: its camera has no orbit, only zoom and pan. */
  firstPerson?: boolean;
  /** First person: the rig's clips the user can start. */
  firstPersonActions?: { draw?: () => void; inspect?: () => void; reload?: () => void } | null;
}

export interface ScreenshotControls {
  busy: boolean;
  save: () => void;
  hidden: boolean;
  alpha: boolean;
  setAlpha: (alpha: boolean) => void;
}

const FOCUS_DELAY_MS = 280;

function DockButton({ icon, label, title, onClick, pressed }: { icon: IconName; label: string; title?: string; onClick: () => void; pressed?: boolean }) {
  return (
    <button type="button" className="studio-dock-button" title={title ?? label} aria-pressed={pressed} onClick={onClick}>
      <Icon name={icon} size={18} />
      <span>{label}</span>
    </button>
  );
}

function ScreenshotButton({ controls }: { controls: ScreenshotControls }) {
  const text = useText();
  const label = text("Сохранить снимок", "Save screenshot");
  return (
    <button
      type="button"
      className="studio-dock-button"
      title={controls.busy ? text("Сохранение снимка…", "Saving screenshot…") : label}
      disabled={controls.busy}
      onClick={controls.save}
    >
      <Icon name="camera" size={18} />
      <span>{label}</span>
    </button>
  );
}

export function StudioDock(props: StudioDockProps) {
  const { expanded, setExpanded, reducedMotion, panelOpen, togglePanel, openCatalog, openAnimations, loadoutPickers, openGloves, openWeapon, resetCamera } = props;
  const text = useText();
  const toggle = useRef<HTMLButtonElement>(null);
  const first = useRef(true);

  // Focus follows the toggle across the change of layout, after the layout has settled.
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    if (reducedMotion) {
      toggle.current?.focus();
      return;
    }
    const timer = setTimeout(() => toggle.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [expanded, reducedMotion]);

  if (props.editor) {
    return (
      <nav className="studio-dock" aria-label={text("Панель сцены", "Scene dock")}>
        <DockButton icon="sliders" label={text("Студия", "Studio")} onClick={togglePanel} pressed={panelOpen} />
        <DockButton icon="reset" label={text("Сбросить вид", "Reset view")} onClick={resetCamera} />
      </nav>
    );
  }
  if (expanded) {
    return (
      <nav className="studio-dock studio-dock--expanded" aria-label={text("Панель сцены", "Scene dock")}>
        <button ref={toggle} type="button" className="studio-dock-button" onClick={() => setExpanded(false)}>
          <Icon name="collapse" size={18} />
          <span>{text("Свернуть сцену (Esc)", "Collapse scene (Esc)")}</span>
        </button>
      </nav>
    );
  }
  return (
    <nav className="studio-dock" aria-label={text("Панель сцены", "Scene dock")}>
      <DockButton icon="catalog" label={text("Каталог", "Catalog")} onClick={openCatalog} />
      <DockButton icon="sliders" label={text("Студия", "Studio")} onClick={togglePanel} pressed={panelOpen} />
      {openAnimations ? <DockButton icon="film" label={text("Анимации", "Animations")} onClick={openAnimations} pressed={props.animationsOpen ?? false} /> : null}
      {props.viewToggle ? <DockButton icon="eye" label={props.viewToggle.label} pressed={props.viewToggle.pressed} onClick={props.viewToggle.onClick} /> : null}
      {props.firstPersonActions?.draw ? <DockButton icon="blades" label={text("Достать", "Draw")} onClick={props.firstPersonActions.draw} /> : null}
      {props.firstPersonActions?.inspect ? <DockButton icon="search" label={text("Осмотреть", "Inspect")} onClick={props.firstPersonActions.inspect} /> : null}
      {props.firstPersonActions?.reload ? <DockButton icon="refresh" label={text("Перезарядить", "Reload")} onClick={props.firstPersonActions.reload} /> : null}
      {loadoutPickers?.gloves ? <DockButton icon="glove" label={text("Перчатки", "Gloves")} onClick={openGloves} /> : null}
      {loadoutPickers?.weapon ? (
        <DockButton icon="blades" label={text("Предмет", "Item")} title={text("Выбрать оружие или нож", "Choose a weapon or knife")} onClick={openWeapon} />
      ) : null}
      <DockButton icon="reset" label={text("Сбросить камеру (R)", "Reset camera (R)")} onClick={resetCamera} />
      {props.screenshot && !props.screenshot.hidden ? <ScreenshotButton controls={props.screenshot} /> : null}
      {props.screenshot ? <ScreenshotOptions controls={props.screenshot} /> : null}
      <button ref={toggle} type="button" className="studio-dock-button" onClick={() => setExpanded(true)}>
        <Icon name="expand" size={18} />
        <span>{text("Развернуть сцену", "Expand scene")}</span>
      </button>
      <p className="studio-dock-help">
        {props.firstPerson
          ? text("Колесо, + и − · зум · Средняя кнопка · сдвиг", "Wheel, + and − · zoom · Middle button · pan")
          : text("Мышь · вращение и зум", "Mouse · rotate and zoom")}
      </p>
    </nav>
  );
}
