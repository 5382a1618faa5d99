// The welcome screen. Every way out (close button, Escape, backdrop, the two actions) goes one way:
// the first request wins, the closing motion plays, then the chosen action runs.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { BrandMark, DESKTOP_PLATFORM, isDesktopEdition, usePrefersReducedMotion, useText } from "../../shared";
import { OfflineCacheSettings } from "../settings/OfflineCacheSettings";
import { markWelcomeSeen } from "./welcome";

type WelcomeAction = "close" | "agents" | "skins";

export interface WelcomeDialogProps {
  onClose: () => void;
  onAgents: () => void;
  onSkins: () => void;
}

// The dialog opens once its portrait is decoded, so the first showing is never drawn without it
// (on a first start the page builds it while the window is only just being shown); a portrait
// that takes longer does not hold the welcome back for more than this.
const PORTRAIT_WAIT_MS = 1500;

const FOCUSABLE = "button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), a[href]";

export function WelcomeDialog({ onClose, onAgents, onSkins }: WelcomeDialogProps) {
  const text = useText();
  const reducedMotion = usePrefersReducedMotion();
  const dialog = useRef<HTMLDialogElement>(null);
  const primary = useRef<HTMLButtonElement>(null);
  const portrait = useRef<HTMLImageElement>(null);
  const chosen = useRef<WelcomeAction | null>(null);
  const [closing, setClosing] = useState(false);
  const [opened, setOpened] = useState(false);
  const handlers = useRef({ onClose, onAgents, onSkins });
  handlers.current = { onClose, onAgents, onSkins };
  const desktop = isDesktopEdition();

  useEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const decoded = portrait.current?.decode?.() ?? Promise.resolve();
    const waited = new Promise<void>((done) => {
      timer = setTimeout(done, PORTRAIT_WAIT_MS);
    });
    void Promise.race([decoded, waited])
      .catch(() => undefined)
      .then(() => {
        clearTimeout(timer);
        const element = dialog.current;
        if (!live || !element) return;
        if (!element.open) element.showModal?.();
        setOpened(true);
        primary.current?.focus({ preventScroll: true });
        markWelcomeSeen();
      });
    return () => {
      live = false;
      clearTimeout(timer);
      dialog.current?.close?.();
      opener?.focus({ preventScroll: true });
    };
  }, []);

  const finish = () => {
    const action = chosen.current ?? "close";
    if (action === "agents") handlers.current.onAgents();
    else if (action === "skins") handlers.current.onSkins();
    else handlers.current.onClose();
  };

  const request = (action: WelcomeAction) => {
    if (chosen.current) return;
    chosen.current = action;
    setClosing(true);
    if (reducedMotion) finish();
  };

  // Tab and Shift+Tab stay among the dialog's enabled controls.
  const keepFocus = (event: KeyboardEvent<HTMLDialogElement>) => {
    if (event.key !== "Tab" || !dialog.current) return;
    const controls = [...dialog.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (controls.length === 0) return;
    const at = controls.indexOf(document.activeElement as HTMLElement);
    const next = event.shiftKey ? (at <= 0 ? controls.length - 1 : at - 1) : at === controls.length - 1 ? 0 : at + 1;
    event.preventDefault();
    controls[next].focus();
  };

  return (
    <>
      {/* Until the portrait lets the dialog open, a clear veil takes the pointer: a tooltip of the
          page under it would otherwise stay up, over the dialog, once it opens. */}
      {opened ? null : <div className="welcome-veil" aria-hidden="true" />}
      <dialog
        ref={dialog}
        className={closing ? "welcome-dialog is-closing" : "welcome-dialog"}
        aria-labelledby="welcome-heading"
        onCancel={(event) => {
          event.preventDefault();
          request("close");
        }}
        onClick={(event) => {
          if (event.target === dialog.current) request("close");
        }}
        onKeyDown={keepFocus}
        onAnimationEnd={(event) => {
          if (closing && event.target === dialog.current) finish();
        }}
      >
        <button type="button" className="welcome-close" aria-label={text("Закрыть приветствие", "Close welcome")} disabled={closing} onClick={() => request("close")}>
          ×
        </button>
        <div className="welcome-body">
          <div className="welcome-text">
            <p className="welcome-brand">
              <BrandMark /> <strong>Velmora</strong>{" "}
              <span>{desktop ? text(`Бесплатно для ${DESKTOP_PLATFORM}`, `Free for ${DESKTOP_PLATFORM}`) : text("Бесплатная веб-студия", "Free web studio")}</span>
            </p>
            <h2 id="welcome-heading">
              {text("Ваша личная", "Your personal")}
              <br />
              {text("студия CS2.", "CS2 studio.")}
            </h2>
            <p>{text("Изучайте детали скинов. Соберите своего персонажа. Оживите следующий 3D-проект.", "Inspect every detail. Build a complete character. Bring your next 3D project to life.")}</p>
            <p>
              {text(
                "Выберите агента, оружие и перчатки. Добавьте наклейки, брелоки — даже на нож — и питомца на плечо. Подберите анимацию из CS2.",
                "Choose an agent, weapon and gloves. Make them yours with stickers, charms—even on knives—and a shoulder pet. Then choose a CS2 animation.",
              )}
            </p>
            <div className="welcome-actions">
              <button ref={primary} type="button" className="primary-button" disabled={closing} onClick={() => request("agents")}>
                {text("Собрать комплект", "Build a loadout")}
              </button>
              <button type="button" disabled={closing} onClick={() => request("skins")}>
                {text("Открыть скины", "Browse skins")}
              </button>
            </div>
          </div>
          <figure className="welcome-portrait">
            <img
              ref={portrait}
              src="/onboarding/slingshot-loadout.webp"
              width={1400}
              height={1800}
              alt="Slingshot wearing Moto Gloves Polygon, holding a Bayonet and carrying a shoulder chicken"
            />
            <figcaption>
              <strong>{text("От скина к целой сцене.", "From skin to scene.")}</strong>
              <span>{text("Комплект, собранный в Velmora", "A loadout made in Velmora")}</span>
            </figcaption>
          </figure>
        </div>
        <OfflineCacheSettings onboarding />
        <footer className="welcome-footer">
          <strong>{text("Сохраните и продолжайте творить.", "Save it. Keep creating.")}</strong>
          <p>
            {desktop
              ? text(
                  "Храните комплекты в Избранном. Экспортируйте модели, материалы, текстуры и запечённую анимацию в свой 3D-редактор.",
                  "Keep full loadouts in Favorites. Export models, materials, textures and baked animation to your 3D editor.",
                )
              : text(
                  `Сохраните комплект в Избранном. Откройте его в бесплатном приложении ${DESKTOP_PLATFORM} для экспорта моделей, материалов и анимации.`,
                  `Save your loadout in Favorites. Open it in the free ${DESKTOP_PLATFORM} app to export models, materials and animation.`,
                )}
          </p>
          <p className="welcome-formats">
            <span>GLB · glTF</span> <span>FBX · DAE</span>
          </p>
        </footer>
      </dialog>
    </>
  );
}
