// Scenes handed over from the browser studio reach the desktop program as pending tokens; a pass
// takes the oldest, receives its scene, hands it on and acknowledges it whatever the outcome, so
// each token is tried once. Passes never overlap; one that handled a token chains the next.
import { invoke } from "../../shared/shell";

export const SCENE_TRANSFER_EVENT = "velmora://scene-transfer";

export interface SceneTransferHandlers {
  onReceive: (scene: unknown) => void | Promise<void>;
  onError: (text: string) => void;
}

export interface SceneTransferPasses {
  /** Starts a pass unless one is running. */
  run(): void;
  /** Stops chaining further passes (the running one finishes a token it already receives). */
  stop(): void;
  /** Settles when no pass is running. */
  idle(): Promise<void>;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createSceneTransferPasses(handlers: () => SceneTransferHandlers): SceneTransferPasses {
  let running: Promise<void> | null = null;
  let stopped = false;

  async function passes(): Promise<void> {
    while (!stopped) {
      let token: string | null;
      try {
        token = await invoke("pending_scene_transfer");
      } catch (error) {
        handlers().onError(errorText(error));
        return;
      }
      // Stopped while asking (a dialog opened meanwhile): the token waits for the next pass.
      if (token === null || stopped) return;
      try {
        const scene = await invoke("receive_scene_transfer", { token });
        await handlers().onReceive(scene);
      } catch (error) {
        handlers().onError(errorText(error));
      }
      await invoke("acknowledge_scene_transfer", { token }).catch(() => undefined);
    }
  }

  return {
    run() {
      if (running || stopped) return;
      running = passes().finally(() => {
        running = null;
      });
    },
    stop() {
      stopped = true;
    },
    idle: () => running ?? Promise.resolve(),
  };
}
