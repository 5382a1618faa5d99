// The desktop main window's side of scene transfers: a pass on every "velmora://scene-transfer"
// event, and one as soon as the listener is in place for tokens that came before it.
import { useEffect, useRef } from "react";
import { isDesktopEdition, listen } from "../../shared/shell";
import { createSceneTransferPasses, SCENE_TRANSFER_EVENT, type SceneTransferHandlers } from "./sceneTransferPasses";

export function useSceneTransfers(
  enabled: boolean,
  onReceive: SceneTransferHandlers["onReceive"],
  onError: SceneTransferHandlers["onError"],
): void {
  const handlers = useRef<SceneTransferHandlers>({ onReceive, onError });
  handlers.current = { onReceive, onError };

  useEffect(() => {
    if (!enabled || !isDesktopEdition()) return;
    const passes = createSceneTransferPasses(() => handlers.current);
    let unlisten: (() => void) | null = null;
    let gone = false;
    listen(SCENE_TRANSFER_EVENT, () => passes.run()).then(
      (remove) => {
        if (gone) {
          remove();
          return;
        }
        unlisten = remove;
        passes.run();
      },
      (error: unknown) => handlers.current.onError(error instanceof Error ? error.message : String(error)),
    );
    return () => {
      gone = true;
      passes.stop();
      unlisten?.();
    };
  }, [enabled]);
}
