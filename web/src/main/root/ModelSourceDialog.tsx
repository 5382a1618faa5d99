// The "Model source" dialog the studio's source badge opens.
import { ModalDialog, useText } from "../../shared";
import { ModelSourceSettings, type ModelSourceSettingsProps } from "../settings/ModelSourceSettings";

export function ModelSourceDialog({ close, ...settings }: ModelSourceSettingsProps & { close: () => void }) {
  const text = useText();
  return (
    <ModalDialog title={text("Источник модели", "Model source")} close={close} className="source-dialog" closeIcon>
      <ModelSourceSettings {...settings} />
    </ModalDialog>
  );
}
