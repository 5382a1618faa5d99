// The root's "Save loadout" dialog around the save form.
import { ModalDialog, useText } from "../../shared";
import { SaveLoadoutForm, type SaveLoadoutFormProps } from "../loadouts/SaveLoadoutForm";

export function SaveLoadoutDialog({ close, ...form }: SaveLoadoutFormProps & { close: () => void }) {
  const text = useText();
  return (
    <ModalDialog title={text("Сохранить комплект", "Save loadout")} close={close} className="save-loadout-dialog" closeIcon>
      <SaveLoadoutForm {...form} />
    </ModalDialog>
  );
}
