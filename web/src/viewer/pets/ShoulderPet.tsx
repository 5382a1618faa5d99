// Scene component: the agent's shoulder pet, attached when the pet or the agent changes and seated
// every frame while its shoulder idle plays, with the pet's own accessories on it.
import { useFrame, useThree } from "@react-three/fiber";
import { useEffect, useRef, useState } from "react";
import type { Group, Object3D } from "three";
import type { ServerContext } from "../../shared/modelCommands";
import { AccessoryLayer, type AccessoryStatus } from "../accessories/AccessoryLayer";
import type { PlacementRequest } from "../accessories/PlacementPointer";
import type { AccessoryRecord } from "../../model/accessories/record";
import { attachShoulderPet, type ShoulderPetResult } from "./attachShoulderPet";
import { shoulderStep } from "./shoulderStep";

export const PET_ATTACH_FAILED = "Could not attach the selected pet.";

export type ShoulderPetState = "loading" | "ready" | "error";
const NO_NAMES: ReadonlyMap<string, string> = new Map();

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
  /** The pet's own accessory record, the display names of accessories and a placement on the pet. */
  craft?: AccessoryRecord;
  names?: ReadonlyMap<string, string>;
  placement?: PlacementRequest | null;
  onAccessories?: (status: AccessoryStatus | null) => void;
  onAccessoryWarning?: (text: string) => void;
}

export function ShoulderPet(props: ShoulderPetProps) {
  const { id, model, paused, isAgentPaused, suspended, reduced } = props;
  const invalidate = useThree((state) => state.invalidate);
  const pet = useRef<ShoulderPetResult | null>(null);
  // The seated group, once attached: the pet's accessories go on it.
  const [anchor, setAnchor] = useState<Group | null>(null);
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
        setAnchor(attached.anchor);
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
      setAnchor(null);
      pet.current?.release();
      pet.current = null;
      invalidate();
    };
  }, [id, model, invalidate]);

  // Before other frame work, so the pet's accessories follow this frame's seat.
  useFrame((_, delta) => {
    const attached = pet.current;
    if (!attached || suspended) return;
    const hold = { viewPaused: paused ?? false, agentPaused: isAgentPaused?.() ?? false, reduced: reduced ?? false };
    attached.update(shoulderStep(delta, hold));
    // Frames keep coming while the idle runs; a held pet is re-seated on the frames others ask for.
    if (!hold.viewPaused && !hold.agentPaused && !hold.reduced) invalidate();
  }, -1);

  if (!anchor) return null;
  return (
    <AccessoryLayer
      model={anchor}
      craft={props.craft}
      names={props.names ?? NO_NAMES}
      source={props.source}
      attached={false}
      target="pet"
      onStatus={props.onAccessories}
      onError={props.onAccessoryWarning}
      placement={props.placement}
      reducedMotion={reduced}
    />
  );
}
