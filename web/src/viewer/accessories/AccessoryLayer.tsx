// Scene component: assembles the record's accessories onto the model and reports how it went.
import { useFrame, useThree } from "@react-three/fiber";
import { useEffect, useRef } from "react";
import type { Object3D } from "three";
import type { ServerContext } from "../../shared/modelCommands";
import { updateCharmLiquid } from "../charms/charmLiquid";
import type { CharmSwing } from "../charms/charmSwing";
import { ASSEMBLY_FAILED, NO_SURFACE, assembleAccessories } from "./assembly";
import { accessoryGeometry, type AccessoryRecord } from "./record";

export type AccessoryStatus = "loading" | "ready" | "error";

export interface AccessoryLayerProps {
  model: Object3D;
  craft: AccessoryRecord | undefined;
  names: ReadonlyMap<string, string>;
  source: ServerContext;
  /** The accessories go on the "VelmoraWeapon" part of a combined model. */
  attached: boolean;
  /** The weapon's definition index: where its StatTrak module and name tag sit. */
  definition?: number;
  onStatus?: (status: AccessoryStatus | null) => void;
  /** Fallback and failure texts for the warning line ("" when none). */
  onError?: (text: string) => void;
}

export function AccessoryLayer({ model, craft, names, source, attached, definition, onStatus, onError }: AccessoryLayerProps) {
  const invalidate = useThree((state) => state.invalidate);
  const root = (attached ? model.getObjectByName("VelmoraWeapon") : null) ?? model;
  const geometry = craft ? accessoryGeometry(craft) : undefined;
  const key = geometry ? JSON.stringify(geometry) : "";
  const latest = useRef({ craft, names, source, onStatus, onError });
  latest.current = { craft, names, source, onStatus, onError };
  const swings = useRef<CharmSwing[]>([]);
  const charmModels = useRef<Object3D[]>([]);

  // Charms swing on the render loop; a moving charm or a liquid keeps frames coming.
  useFrame((state, delta) => {
    let moving = false;
    for (const swing of swings.current) moving = swing.update(delta) || moving;
    for (const charm of charmModels.current) moving = updateCharmLiquid(charm, state.clock.elapsedTime, delta) || moving;
    if (moving) invalidate();
  });

  useEffect(() => {
    const report = latest.current;
    if (!key || !report.craft) {
      report.onStatus?.(null);
      report.onError?.("");
      return;
    }
    let live = true;
    let release: (() => void) | null = null;
    report.onStatus?.("loading");
    assembleAccessories(root, report.craft, report.source, report.names, "weapon", definition).then(
      (assembly) => {
        if (!live) return assembly.release();
        release = assembly.release;
        swings.current = assembly.swings;
        charmModels.current = assembly.charmModels;
        for (const swing of assembly.swings) swing.update(0);
        latest.current.onStatus?.("ready");
        latest.current.onError?.([...new Set(assembly.notices)].join(" "));
        invalidate();
      },
      (error: unknown) => {
        if (!live) return;
        console.warn("accessory assembly failed", error);
        latest.current.onStatus?.("error");
        latest.current.onError?.(error instanceof Error && error.message === NO_SURFACE ? NO_SURFACE : ASSEMBLY_FAILED);
      },
    );
    return () => {
      live = false;
      swings.current = [];
      charmModels.current = [];
      release?.();
      invalidate();
    };
  }, [root, key, definition, invalidate]);
  return null;
}
