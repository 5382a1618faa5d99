// The modal dialog frame of both pages: a <dialog> shown as modal when it mounts, a heading and a
// close button over a body that scrolls when the window is too low; Escape and the button close it
// alike. Frames with their own closing rules (busy
// panels, confirmations) keep their markup and share only the opening.
import { useEffect, useRef, type ReactNode, type RefObject } from "react";
import { Icon } from "./icons";
import { useText } from "./language";

/** Shows the dialog as modal once it is in the page. */
export function useModalOpening(dialog: RefObject<HTMLDialogElement | null>): void {
  useEffect(() => {
    const element = dialog.current;
    if (element && !element.open) element.showModal?.();
    // Only on mount: the dialog is open for as long as it is shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

export interface ModalDialogProps {
  title: string;
  close: () => void;
  className: string;
  children: ReactNode;
  /** The close button as a cross icon (named for assistive technology) instead of the word. */
  closeIcon?: boolean;
}

export function ModalDialog({ title, close, className, children, closeIcon = false }: ModalDialogProps) {
  const text = useText();
  const dialog = useRef<HTMLDialogElement>(null);
  useModalOpening(dialog);
  const closeLabel = text("Закрыть", "Close");
  return (
    <dialog ref={dialog} className={`modal-dialog ${className}`} aria-label={title} onClose={close} onCancel={close}>
      <header>
        <h2>{title}</h2>
        {closeIcon ? (
          <button type="button" aria-label={closeLabel} title={closeLabel} onClick={close}>
            <Icon name="cross" size={16} />
          </button>
        ) : (
          <button type="button" onClick={close}>
            {closeLabel}
          </button>
        )}
      </header>
      <div className="modal-dialog-body">{children}</div>
    </dialog>
  );
}
