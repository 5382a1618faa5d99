// Paints a prepared model with its finish, live (seed and wear only rewrite uniforms), or once for
// an export with every texture required.
import { useThree } from "@react-three/fiber";
import { useEffect, useMemo, useRef } from "react";
import type { Object3D } from "three";
import { applyFinishToModel, type FinishFilter } from "./applyFinish";
import type { FinishSource } from "./finishImages";
import { applyFinishSeedAndWear } from "./finishPlacement";
import { buildFinishRecipe } from "./finishRecipe";
import { loadFinishTextures, useFinishTextures, type ReadAsset } from "./finishTextures";
import { buildFinishUniforms, type FinishUniforms } from "./finishUniforms";

/**
 * "incomplete": the finish took at least one material but some of its textures failed to load, so
 * what is shown is not the whole finish.
 */
export type FinishStatus = "loading" | "unavailable" | "painted" | "incomplete";

export const FINISH_TEXTURES_MISSING = "The finish is missing one or more textures.";
export const FINISH_NOT_APPLICABLE = "The finish could not be applied to this model.";

export interface FinishPainterProps {
  model: Object3D;
  finish: FinishSource | null;
  seed: number;
  wear: number;
  read: ReadAsset;
  onStatus?: (status: FinishStatus) => void;
  target?: FinishFilter;
}

export function FinishPainter({ model, finish, seed, wear, read, onStatus, target }: FinishPainterProps) {
  const invalidate = useThree((state) => state.invalidate);
  const recipe = useMemo(() => (finish ? buildFinishRecipe(finish) : null), [finish]);
  const set = useFinishTextures(recipe, read);
  const uniforms = useRef<FinishUniforms | null>(null);
  const latest = useRef({ seed, wear, onStatus });
  latest.current = { seed, wear, onStatus };

  useEffect(() => {
    const report = (status: FinishStatus) => latest.current.onStatus?.(status);
    if (!recipe) {
      report("unavailable");
      return;
    }
    if (!set) {
      report("loading");
      return;
    }
    const built = buildFinishUniforms(recipe, set.textures);
    applyFinishSeedAndWear(recipe, set.textures, built.uniforms, latest.current.seed, latest.current.wear);
    const applied = applyFinishToModel(model, recipe, set.textures, built.uniforms, target);
    uniforms.current = built.uniforms;
    report(applied.materials.length === 0 ? "unavailable" : set.complete ? "painted" : "incomplete");
    invalidate();
    return () => {
      applied.restore();
      built.dispose();
      uniforms.current = null;
      invalidate();
    };
  }, [model, recipe, set, target, invalidate]);

  useEffect(() => {
    if (!recipe || !set || !uniforms.current) return;
    applyFinishSeedAndWear(recipe, set.textures, uniforms.current, seed, wear);
    invalidate();
  }, [recipe, set, seed, wear, invalidate]);

  return null;
}

/** The finish for an exporter: every texture must load and at least one material must take it. */
export async function paintModelForExport(
  root: Object3D,
  finish: FinishSource,
  seed: number,
  wear: number,
  read: ReadAsset,
  filter?: FinishFilter,
): Promise<{ materials: ReturnType<typeof applyFinishToModel>["materials"]; release: () => void }> {
  const recipe = buildFinishRecipe(finish);
  let set;
  try {
    set = await loadFinishTextures(recipe, read, true);
  } catch {
    throw new Error(FINISH_TEXTURES_MISSING);
  }
  if (!set.complete) {
    set.dispose();
    throw new Error(FINISH_TEXTURES_MISSING);
  }
  const built = buildFinishUniforms(recipe, set.textures);
  applyFinishSeedAndWear(recipe, set.textures, built.uniforms, seed, wear);
  const applied = applyFinishToModel(root, recipe, set.textures, built.uniforms, filter);
  const release = () => {
    applied.restore();
    built.dispose();
    set.dispose();
  };
  if (applied.materials.length === 0) {
    release();
    throw new Error(FINISH_NOT_APPLICABLE);
  }
  return { materials: applied.materials, release };
}
