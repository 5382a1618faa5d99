// The root's "Save loadout" dialog around the save form.
import { useEffect, useRef } from "react";
import { Icon, useText } from "../../shared";
import { SaveLoadoutForm, type SaveLoadoutFormProps } from "../loadouts/SaveLoadoutForm";

export function SaveLoadoutDialog({ close, ...form }: SaveLoadoutFormProps & { close: () => void }) {
  const text = useText();
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const element = dialog.current;
    if (element && !element.open) element.showModal?.();
  }, []);
  return (
    <dialog ref={dialog} className="save-loadout-dialog" aria-label={text("Сохранить комплект", "Save loadout")} onClose={close} onCancel={close}>
      <header>
        <h2>{text("Сохранить комплект", "Save loadout")}</h2>
        <button type="button" aria-label={text("Закрыть", "Close")} title={text("Закрыть", "Close")} onClick={close}>
          <Icon name="cross" size={16} />
        </button>
      </header>
      <SaveLoadoutForm {...form} />
    </dialog>
  );
}
