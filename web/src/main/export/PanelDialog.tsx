// The modal dialog frame of the application's panels. While busy it cannot be closed: Escape and
// the close button cancel the running operation instead. The heading and the actions stay in view;
// the body between them scrolls when the window is too low for it.
import { useEffect, useId, useRef, type ReactNode, type RefObject } from "react";
import { Icon, useModalOpening, useText } from "../../shared";

export interface PanelDialogProps {
  title: string;
  onClose: () => void;
  children: ReactNode;
  busy?: boolean;
  onCancelOperation?: () => void;
  className?: string;
  initialFocus?: RefObject<HTMLElement | null>;
  /** The dialog's actions and the state of what they run, below the body. */
  actions?: ReactNode;
}

export function PanelDialog({ title, onClose, children, busy = false, onCancelOperation, className, initialFocus, actions }: PanelDialogProps) {
  const text = useText();
  const dialog = useRef<HTMLDialogElement>(null);
  const headingId = useId();
  const latest = useRef({ busy, onClose, onCancelOperation });
  latest.current = { busy, onClose, onCancelOperation };

  useModalOpening(dialog);
  useEffect(() => {
    initialFocus?.current?.focus();
    // Only on mount: the focus request is for the opening.
  }, []);

  const requestClose = () => {
    const now = latest.current;
    if (now.busy) {
      now.onCancelOperation?.();
      return;
    }
    now.onClose();
  };

  return (
    <dialog
      ref={dialog}
      className={className ? `panel-dialog ${className}` : "panel-dialog"}
      aria-labelledby={headingId}
      data-busy={busy || undefined}
      onCancel={(event) => {
        event.preventDefault();
        requestClose();
      }}
      onClose={() => {
        // Something closed the element itself; while busy it stays open.
        if (latest.current.busy) dialog.current?.showModal?.();
        else latest.current.onClose();
      }}
      onClick={(event) => {
        // Light dismissal: a click on the backdrop lands on the dialog element itself.
        if (event.target === dialog.current && !latest.current.busy) requestClose();
      }}
    >
      <header className="panel-dialog-header">
        <h2 id={headingId}>{title}</h2>
        <button
          type="button"
          className="panel-dialog-close"
          aria-label={text("Закрыть", "Close")}
          title={text("Закрыть", "Close")}
          disabled={busy && !onCancelOperation}
          onClick={requestClose}
        >
          <Icon name="cross" size={16} />
        </button>
      </header>
      <div className="panel-dialog-body">{children}</div>
      {actions ? <footer className="panel-dialog-actions">{actions}</footer> : null}
    </dialog>
  );
}
