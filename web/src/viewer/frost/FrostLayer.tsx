// Scene component: hoarfrost on the model's materials while any of its records has frost on.
import { useFrame, useThree } from "@react-three/fiber";
import { useEffect, useMemo, useRef } from "react";
import type { Object3D } from "three";
import { waitForFrostAtlas } from "./frostAtlas";
import { frostActive, type FrostRecords } from "../../model/frost/frostRecord";
import { FrostMaterials } from "./frostShader";
import { collectFrostSurfaces, type FrostMode } from "./frostSurfaces";

export { frostActive, type FrostRecords };

/** How a view's meshes map to frost targets, and the records of every surface it shows. */
export interface FrostScope {
  mode: FrostMode;
  records: FrostRecords;
}

export function FrostLayer({ model, mode, records }: { model: Object3D; mode: FrostMode; records: FrostRecords }) {
  const invalidate = useThree((state) => state.invalidate);
  const materials = useMemo(() => new FrostMaterials(), []);
  const active = frostActive(records);
  const latest = useRef({ mode, records });
  latest.current = { mode, records };

  useEffect(() => () => materials.release(), [materials, model]);
  useEffect(() => {
    if (!active) {
      materials.release();
      invalidate();
      return;
    }
    let live = true;
    waitForFrostAtlas().then(
      () => live && invalidate(),
      (error: unknown) => console.warn(error),
    );
    return () => {
      live = false;
    };
  }, [active, materials, invalidate]);
  useEffect(() => invalidate(), [records, invalidate]);

  useFrame(() => {
    if (active) materials.sync(collectFrostSurfaces(model, latest.current.mode, latest.current.records));
  });
  return null;
}
