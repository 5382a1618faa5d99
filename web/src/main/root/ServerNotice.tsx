// The notice shown while the resource server in use fails, with the way out to the local files.
import { Icon, useText } from "../../shared";
import { serverFailureHeading, type ServerFailureKind } from "./serverHealth";

export function ServerNotice({ kind, dismiss, openLocal }: { kind: ServerFailureKind; dismiss: () => void; openLocal: () => void }) {
  const text = useText();
  return (
    <section className="server-notice" role="alert" data-kind={kind}>
      <header>
        <h2>{text(...serverFailureHeading(kind))}</h2>
        <button type="button" aria-label={text("Закрыть уведомление", "Dismiss notification")} title={text("Закрыть уведомление", "Dismiss notification")} onClick={dismiss}>
          <Icon name="cross" size={14} />
        </button>
      </header>
      <button type="button" onClick={openLocal}>
        <Icon name="folder" size={16} />
        {text("Открыть локально из CS2", "Open local CS2 files")}
      </button>
    </section>
  );
}
