// Scene component: the agent's shoulder pet, attached when the pet or the agent changes and seated
// every frame while its shoulder idle plays.
import { useFrame, useThree } from "@react-three/fiber";
import { useEffect, useRef } from "react";
import type { Object3D } from "three";
import type { ServerContext } from "../../shared/modelCommands";
import { attachShoulderPet, type ShoulderPetResult } from "./attachShoulderPet";

export const PET_ATTACH_FAILED = "Could not attach the selected pet.";
const MAX_STEP = 0.05;

export interface ShoulderPetProps {
  id: string | null | undefined;
  model: Object3D;
  source: ServerContext;
  /** The view or the agent's clip is paused: the pet holds its pose. */
  paused?: boolean;
  isAgentPaused?: () => boolean;
  suspended?: boolean;
  reduced?: boolean;
  onError?: (text: string) => void;
}

export function ShoulderPet({ id, model, source, paused, isAgentPaused, suspended, reduced, onError }: ShoulderPetProps) {
  const invalidate = useThree((state) => state.invalidate);
  const pet = useRef<ShoulderPetResult | null>(null);
  const latest = useRef({ source, onError });
  latest.current = { source, onError };

  useEffect(() => {
    if (!id) return;
    let live = true;
    attachShoulderPet(model, id, latest.current.source).then(
      (attached) => {
        if (!live) return attached.release();
        pet.current = attached;
        latest.current.onError?.("");
        invalidate();
      },
      (error: unknown) => {
        if (!live) return;
        console.warn("shoulder pet", error);
        latest.current.onError?.(PET_ATTACH_FAILED);
      },
    );
    return () => {
      live = false;
      pet.current?.release();
      pet.current = null;
      invalidate();
    };
  }, [id, model, invalidate]);

  useFrame((_, delta) => {
    const attached = pet.current;
    if (!attached || suspended) return;
    const running = !paused && !(isAgentPaused?.() ?? false) && !reduced;
    attached.update(running ? Math.min(delta, MAX_STEP) : 0);
    if (running) invalidate();
  });
  return null;
}
