// The "Model source" dialog the studio's source badge opens.
import { useEffect, useRef } from "react";
import { Icon, useText } from "../../shared";
import { ModelSourceSettings, type ModelSourceSettingsProps } from "../settings/ModelSourceSettings";

export function ModelSourceDialog({ close, ...settings }: ModelSourceSettingsProps & { close: () => void }) {
  const text = useText();
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const element = dialog.current;
    if (element && !element.open) element.showModal?.();
  }, []);
  return (
    <dialog ref={dialog} className="source-dialog" aria-label={text("Источник модели", "Model source")} onClose={close} onCancel={close}>
      <header>
        <h2>{text("Источник модели", "Model source")}</h2>
        <button type="button" aria-label={text("Закрыть", "Close")} title={text("Закрыть", "Close")} onClick={close}>
          <Icon name="cross" size={16} />
        </button>
      </header>
      <ModelSourceSettings {...settings} />
    </dialog>
  );
}
