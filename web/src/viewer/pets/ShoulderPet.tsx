// Scene component: the agent's shoulder pet, attached when the pet or the agent changes and seated
// every frame while its shoulder idle plays.
import { useFrame, useThree } from "@react-three/fiber";
import { useEffect, useRef } from "react";
import type { Object3D } from "three";
import type { ServerContext } from "../../shared/modelCommands";
import { attachShoulderPet, type ShoulderPetResult } from "./attachShoulderPet";
import { shoulderStep } from "./shoulderStep";

export const PET_ATTACH_FAILED = "Could not attach the selected pet.";

export type ShoulderPetState = "loading" | "ready" | "error";

export interface ShoulderPetProps {
  id: string | null | undefined;
  model: Object3D;
  source: ServerContext;
  /** The whole view holds still: the pet holds its pose. */
  paused?: boolean;
  /** Whether the agent's clip is paused at this frame: the pet holds its pose too. */
  isAgentPaused?: () => boolean;
  suspended?: boolean;
  reduced?: boolean;
  onError?: (text: string) => void;
  /** Where the attachment stands (none without a pet). */
  onState?: (state: ShoulderPetState | null) => void;
}

export function ShoulderPet(props: ShoulderPetProps) {
  const { id, model, paused, isAgentPaused, suspended, reduced } = props;
  const invalidate = useThree((state) => state.invalidate);
  const pet = useRef<ShoulderPetResult | null>(null);
  const latest = useRef({ source: props.source, onError: props.onError, onState: props.onState });
  latest.current = { source: props.source, onError: props.onError, onState: props.onState };

  useEffect(() => {
    if (!id) return;
    let live = true;
    latest.current.onState?.("loading");
    attachShoulderPet(model, id, latest.current.source).then(
      (attached) => {
        if (!live) return attached.release();
        pet.current = attached;
        latest.current.onError?.("");
        latest.current.onState?.("ready");
        invalidate();
      },
      (error: unknown) => {
        if (!live) return;
        console.warn("shoulder pet", error);
        latest.current.onError?.(PET_ATTACH_FAILED);
        latest.current.onState?.("error");
      },
    );
    return () => {
      live = false;
      latest.current.onState?.(null);
      pet.current?.release();
      pet.current = null;
      invalidate();
    };
  }, [id, model, invalidate]);

  // Before other frame work, so whatever sits on the pet follows this frame's seat.
  useFrame((_, delta) => {
    const attached = pet.current;
    if (!attached || suspended) return;
    const hold = { viewPaused: paused ?? false, agentPaused: isAgentPaused?.() ?? false, reduced: reduced ?? false };
    attached.update(shoulderStep(delta, hold));
    // Frames keep coming while the idle runs; a held pet is re-seated on the frames others ask for.
    if (!hold.viewPaused && !hold.agentPaused && !hold.reduced) invalidate();
  }, -1);

  return null;
}
