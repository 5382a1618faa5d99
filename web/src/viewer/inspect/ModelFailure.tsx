// The panel over a view whose model could not be loaded: what went wrong and a retry.
import { useText } from "../../shared/language";

export function ModelFailure({ message, retry }: { message: string; retry: () => void }) {
  const text = useText();
  return (
    <div className="studio-model-panel studio-model-error" role="alert">
      <div className="studio-model-message">
        <strong>{text("Модель не загрузилась", "Model failed to load")}</strong>
        <p>{message}</p>
        <button type="button" onClick={retry}>
          {text("Повторить", "Retry")}
        </button>
      </div>
    </div>
  );
}
