// Preparation of the scene's actors through the scene assembly chunk: each actor's models, clips and
// materials are assembled once for its loadout and source and released when the actor changes or
// leaves. Progress, failures and the assembled clips' durations come from here.
import { useEffect, useMemo, useRef, useState } from "react";
import { useLanguage, useText, type ServerContext } from "../../shared";
import type { CatalogItem } from "../../model/catalog/items";
import { actorAssetKey } from "./preparedActors";
import { loadSceneAssembly, type ActorStage, type AssembledActor, type SceneAssembly } from "./sceneAssemblyPort";
import { actorClips, animationKey, type SceneDocument } from "../../model/scenes/sceneDocument";

export interface PreparedActor {
  key: string;
  asset: AssembledActor;
}

export interface ActorPreparation {
  assembly: SceneAssembly | null;
  prepared: ReadonlyMap<string, PreparedActor>;
  /** The running preparation's progress; null when none runs. */
  progress: { text: string; percent: number } | null;
  error: string | null;
  notices: readonly string[];
  /** Clip durations by animation key, from the prepared actors. */
  durations: ReadonlyMap<string, number>;
  /** Every actor of the scene is prepared for its current loadout and source. */
  allPrepared: boolean;
  /** The agent's preset clips, learnt from its prepared models. */
  presetsOf: (agentId: string) => readonly string[] | undefined;
  /** Stops the running preparation; the actors prepared so far stay. */
  cancel: () => void;
  retry: () => void;
}

export function useActorPreparation(
  scene: SceneDocument,
  current: () => SceneDocument,
  catalog: ReadonlyMap<string, CatalogItem>,
  source: ServerContext,
): ActorPreparation {
  const text = useText();
  const language = useLanguage();
  const [assembly, setAssembly] = useState<SceneAssembly | null>(null);
  const [prepared, setPrepared] = useState<ReadonlyMap<string, PreparedActor>>(new Map());
  const [progress, setProgress] = useState<{ text: string; percent: number } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [retries, setRetries] = useState(0);
  const preparing = useRef<AbortController | null>(null);
  // Preset clips by agent, learnt from prepared models; they outlive a rebuild of the actor.
  const presetsByAgent = useRef(new Map<string, string[]>());

  useEffect(() => {
    let live = true;
    loadSceneAssembly().then(
      (loaded) => live && setAssembly(loaded),
      (failure: unknown) => live && setError(failure instanceof Error ? failure.message : String(failure)),
    );
    return () => {
      live = false;
    };
  }, []);
  const keys = scene.actors.map((actor) => `${actor.id}=${actorAssetKey(actor, source)}`).join("\n");
  const preparedRef = useRef(prepared);
  preparedRef.current = prepared;
  useEffect(() => {
    if (!assembly) return;
    const controller = new AbortController();
    preparing.current = controller;
    const actors = current().actors;
    const kept = new Map<string, PreparedActor>();
    for (const [id, entry] of preparedRef.current) {
      const actor = actors.find((candidate) => candidate.id === id);
      if (actor && actorAssetKey(actor, source) === entry.key) kept.set(id, entry);
      else entry.asset.release();
    }
    setPrepared(kept);
    setError(null);
    const missing = actors.filter((actor) => !kept.has(actor.id));
    // An actor that cannot be prepared leaves the ones after it to be prepared all the same.
    const failures: string[] = [];
    void (async () => {
      for (const [index, actor] of missing.entries()) {
        const total = 4 + 2 * new Set(actorClips(actor).map((clip) => animationKey(clip.animation))).size;
        const report = (stage: string, step: number) =>
          setProgress({
            text: `${stage} · ${text("Комплект", "Loadout")} ${index + 1}/${missing.length} · ${text("Этап", "Step")} ${step}/${total}`,
            percent: Math.floor((100 * (index + step / total)) / missing.length),
          });
        report(text("Модель агента", "Agent model"), 0);
        try {
          const asset = await assembly.assembleActor(actor, catalog, source, language, controller.signal, (stage, step) => report(stageLabel(stage, text), step), true);
          if (controller.signal.aborted) {
            asset.release();
            return;
          }
          const key = actorAssetKey(actor, source);
          presetsByAgent.current.set(actor.loadout.agentId, asset.presets);
          setPrepared((map) => new Map(map).set(actor.id, { key, asset }));
        } catch (failure) {
          if (controller.signal.aborted) return;
          failures.push(failure instanceof Error ? failure.message : String(failure));
          setError(failures.join(" "));
        }
      }
      setProgress(null);
    })();
    return () => controller.abort();
    // The joined keys stand for the actors' models.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [assembly, keys, catalog, retries]);
  useEffect(
    () => () => {
      for (const entry of preparedRef.current.values()) entry.asset.release();
    },
    [],
  );

  const durations = useMemo(() => {
    const map = new Map<string, number>();
    for (const entry of prepared.values()) for (const [key, clip] of entry.asset.clips) map.set(key, clip.duration);
    return map;
  }, [prepared]);
  const notices = useMemo(() => [...new Set([...prepared.values()].flatMap((entry) => entry.asset.notices))], [prepared]);
  const allPrepared = scene.actors.length > 0 && scene.actors.every((actor) => prepared.get(actor.id)?.key === actorAssetKey(actor, source));

  return {
    assembly,
    prepared,
    progress,
    error,
    notices,
    durations,
    allPrepared,
    presetsOf: (agentId) => presetsByAgent.current.get(agentId),
    cancel: () => {
      preparing.current?.abort();
      setProgress(null);
    },
    retry: () => setRetries((count) => count + 1),
  };
}

function stageLabel(stage: ActorStage, text: (ru: string, en: string) => string): string {
  switch (stage) {
    case "equipment":
      return text("Оружие и перчатки", "Weapon and gloves");
    case "animation":
      return text("Анимация", "Animation");
    case "accessories":
      return text("Питомец и аксессуары", "Pet and accessories");
    case "motion":
      return text("Движение аксессуаров", "Accessory motion");
    case "materials":
      return text("Материалы", "Materials");
    default:
      return text("Модель агента", "Agent model");
  }
}
