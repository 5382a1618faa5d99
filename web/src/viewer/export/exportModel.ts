// Assembles one planned export part in the page: the model through the shared model loader,
// its finishes, accessories and clips, the shader-drawn materials baked, then one GLB.
import { AnimationClip, type Material, type Object3D } from "three";
import { pickText, prepareAgentClip, readModelFile, type Language, type ModelAnswer, type ServerContext } from "../../shared";
import { idKind, modelKind } from "../../model/catalog/itemKind";
import type { ExportItem } from "../../model/export/exportTypes";
import type { AnimationChoice } from "../../model/loadouts/loadoutRecord";
import { assembleAccessories, type Assembly } from "../accessories/assembly";
import { hasAccessories, type AccessoryRecord } from "../../model/accessories/record";
import type { SurfaceKind } from "../accessories/surfaceSet";
import { BLACK_PEARL_MATERIAL, loadBlackPearlFinish, paintBlackPearlForExport } from "../finish/blackPearl";
import { paintModelForExport } from "../finish/FinishPainter";
import type { FinishFilter } from "../finish/applyFinish";
import { fitAgentWrists } from "../inspect/agentWrists";
import { parseModel } from "../inspect/parseModel";
import { applyPetFinish, buildStickerItemModel } from "../inspect/pendingLayers";
import { liquidMaterials, prepareCharmLiquid } from "../charms/charmLiquid";
import { addCharacterRoughness } from "../eyes/characterRoughness";
import { addEyeMaterials } from "../eyes/eyeMaterials";
import { bakeEyeMotion } from "../eyes/bakeEyeMotion";
import { attachShoulderPet } from "../pets/attachShoulderPet";
import { addPlumageRoughness } from "../pets/plumage";
import { CLIP_INCOMPATIBLE, loadLibraryClip } from "../playback/loadLibraryClip";
import { partFilters } from "../inspect/StudioModelView";
import { lowerAgentKnife } from "../models/agentKnife";
import { demoAssetsFolder } from "../models/demoModels";
import { disposeModel } from "../models/disposeModel";
import { abortError, isAbort, makeDoubleSided, prepareItemModel, readMaterialTexts, readPreparedModel } from "../models/modelLoader";
import { bakeExportMaterials } from "./bakeMaterials";
import { encodeModel } from "./encodeModel";
import { bakeAccessoryMotion, bakeShoulder, type MotionGroup } from "./motionBake";
import { motionGroupOf } from "./accessoryMotion";
import { bindToUuid, nameLoadoutNodes } from "./sceneNames";
import { applyExportFrost, itemFrostSurface, type FrostRecords } from "./exportFrost";
import type { FrostMode } from "../frost/frostSurfaces";
import { fetchFromServer } from "../../shared/resourceAccess";

export { encodeModel } from "./encodeModel";
export { bakeAccessoryMotion, bakeShoulder } from "./motionBake";

export type ExportStage = "model" | "equipment" | "animation" | "accessories" | "motion" | "materials";
export type StageReport = (stage: ExportStage, step: number, total: number) => void;

export interface PreparedModel {
  model: Object3D;
  animations: AnimationClip[];
  /** An agent's preset clip ids: the named animations its model file holds. */
  presets?: string[];
  /** Preview only: finishes that could not be prepared, shown on the base material instead. */
  notices?: string[];
  /** Frees leases, painters, accessories, baked materials and the model; safe to call again. */
  release: () => void;
}

export type ModelPreparer = (
  entry: ExportItem, signal?: AbortSignal, animations?: AnimationChoice[], onStage?: StageReport, preview?: boolean,
) => Promise<PreparedModel>;

export const NO_SURFACE_ACCEPTS = "No surface accepts the finish.";
export const GAME_MATERIAL_UNAVAILABLE = "The game material is unavailable.";
export const STICKER_MAPS_UNAVAILABLE =
  "The native sticker maps are unavailable. Reconnect to the resource server or choose local CS2 files before exporting.";
export const LOADOUT_STICKER_MAPS =
  "The loadout could not be exported with native sticker maps. Reconnect to the resource server or choose local CS2 files and retry.";

const DEMO_DEFINITION = 522;
const DEMO_PAINT = 417;
let requestCounter = 0;

function clipRequestId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  requestCounter += 1;
  return `${Date.now()}-${requestCounter}`;
}

const isDemoItem = (item: { defindex?: number; paintindex?: number }) => item.defindex === DEMO_DEFINITION && item.paintindex === DEMO_PAINT;

class Releases {
  private readonly steps: (() => void)[] = [];
  add(step: () => void): void {
    this.steps.push(step);
  }
  run(): void {
    for (const step of this.steps.splice(0).reverse()) {
      try {
        step();
      } catch {
        // One failing release must not keep the others.
      }
    }
  }
}

/** Copies the tracks whose node exists in `model`, under the same name. */
function keepTracksOf(model: Object3D, clip: AnimationClip): AnimationClip {
  const tracks = clip.tracks.filter((track) => {
    const node = track.name.slice(0, track.name.lastIndexOf("."));
    return model.getObjectByName(node) !== undefined || model.getObjectByProperty("uuid", node) !== undefined;
  });
  return new AnimationClip(clip.name, clip.duration, tracks, clip.blendMode);
}

export function makeModelPreparer(source: ServerContext, language: Language, names: ReadonlyMap<string, string>): ModelPreparer {
  const text = (russian: string, english: string) => pickText(russian, english, language);
  // The first clip of the last combined entry, reused by the entries planned after it.
  let combinedClip: AnimationClip | null = null;

  return async (entry, signal, animations, onStage = () => {}, preview = false) => {
    const check = () => {
      if (signal?.aborted) throw abortError();
    };
    const requested = animations ?? (entry.animation ? [entry.animation] : []);
    const total = 4 + 2 * requested.length;
    let step = 0;
    const report = (stage: ExportStage) => onStage(stage, step++, total);
    check();
    report("model");

    const releases = new Releases();
    const bakeSet = new Set<Material>();
    const groups: MotionGroup[] = [];
    const joinBakeSet = (materials: Iterable<Material>) => {
      for (const material of materials) bakeSet.add(material);
    };
    // Frost goes on last, over finishes and accessories; its patches are undone with the result.
    const frost = (mode: FrostMode, records: FrostRecords) => {
      if (preview) return;
      const applied = applyExportFrost(model!, mode, records);
      if (!applied) return;
      releases.add(applied.release);
      joinBakeSet(applied.materials);
    };
    const finishError = (name: string, cause: unknown) =>
      new Error(text(`Не удалось подготовить покрытие «${name}».`, `Could not prepare the finish for “${name}”.`), { cause });
    // A preview shows a finish it cannot prepare on the base material, as the studio does; an export fails.
    const notices: string[] = [];
    let model: Object3D | null = null;
    let released = false;
    const release = () => {
      if (released) return;
      released = true;
      releases.run();
      disposeModel(model);
    };

    try {
      const { item } = entry;
      const kind = modelKind(item);

      // Native stickers carry their own model.
      if (kind === "sticker") {
        model = await buildStickerItemModel(item.id, item.name, 0, source);
        if (model.userData.nativeStickerError) throw new Error(STICKER_MAPS_UNAVAILABLE);
        frost({ mode: "item", surface: "item" }, { item: entry.cosmetics });
        releases.add((await bakeExportMaterials(model, bakeSet, signal)).release);
        return { model, animations: [], release };
      }

      let answer: ModelAnswer | null = null;
      let bytes: ArrayBuffer;
      if (isDemoItem(item)) {
        try {
          const response = await fetchFromServer(new URL("assets/stiletto.glb", document.baseURI), { signal });
          if (!response.ok) throw new Error(String(response.status));
          bytes = await response.arrayBuffer();
        } catch (error) {
          if (isAbort(error)) throw error;
          throw new Error(text("Не удалось прочитать модель Stiletto.", "Could not read the Stiletto model."));
        }
      } else {
        const prepared = prepareItemModel({ item, agentWeapon: entry.weapon?.item ?? null, glove: entry.gloves?.item ?? null, attempt: 0 }, source);
        // Finishes are read when painted; the lease goes with the result, and with any failure from here on.
        const read = await readPreparedModel(prepared, { checkAbort: check, noModel: text("Для предмета нет 3D-модели.", "This item has no 3D model."), finishes: [] });
        releases.add(read.releaseLease);
        answer = read.answer;
        bytes = read.bytes;
      }
      check();
      const gltf = await parseModel(bytes);
      model = gltf.scene;
      check();
      if (idKind(item.id) === "collectible") makeDoubleSided(model);
      joinBakeSet(prepareCharmLiquid(model));

      const paint = async (target: Object3D, field: "paint" | "weaponPaint" | "glovePaint", gear: { item: ExportItem["item"]; finish?: { seed: number; float: number } }, filter?: FinishFilter) => {
        if ((gear.item.paintindex ?? 0) === 0) return;
        const seed = gear.finish?.seed ?? 0;
        const wear = gear.finish?.float ?? gear.item.minFloat ?? 0;
        try {
          if (isDemoItem(gear.item) && !answer?.[field]) {
            const finish = await loadBlackPearlFinish(demoAssetsFolder(), signal);
            releases.add(finish.dispose);
            const painted = paintBlackPearlForExport(target, finish, seed, wear, filter ?? ((_mesh, material) => material.name === BLACK_PEARL_MATERIAL));
            releases.add(painted.release);
            if (painted.materials.length === 0) throw new Error(NO_SURFACE_ACCEPTS);
            for (const material of painted.materials) bakeSet.add(material);
            return;
          }
          if (!answer || !answer[field]) throw new Error(GAME_MATERIAL_UNAVAILABLE);
          const key = answer.key;
          const finishSource = await readMaterialTexts(key, answer[field]);
          const painted = await paintModelForExport(target, finishSource, seed, wear, (asset) => readModelFile(key, asset), filter);
          releases.add(painted.release);
          for (const material of painted.materials) bakeSet.add(material);
        } catch (error) {
          if (isAbort(error)) throw error;
          const failure = finishError(gear.item.originalName, error);
          if (!preview) throw failure;
          notices.push(failure.message);
        }
      };
      const accessories = async (target: Object3D, record: AccessoryRecord | undefined, surface: SurfaceKind, definition?: number) => {
        if (!record || !hasAccessories(record)) return;
        const assembly: Assembly = await assembleAccessories(target, record, source, names, surface, definition);
        releases.add(assembly.release);
        let reduced = false;
        assembly.group.traverse((node) => (reduced ||= Boolean(node.userData.nativeStickerError)));
        if (reduced) throw new Error(LOADOUT_STICKER_MAPS);
        for (const charm of assembly.charmModels) joinBakeSet(liquidMaterials(charm));
        groups.push(motionGroupOf(assembly));
        check();
      };

      let clips: AnimationClip[] = [];
      if (kind === "agent") {
        report("equipment");
        fitAgentWrists(model);
        joinBakeSet(addCharacterRoughness(model));
        await addEyeMaterials(model, gltf.parser, { preview });
        check();
        const parts = partFilters(model);
        if (entry.weapon) {
          if (!parts.weapon) throw new Error(text("Оружие отсутствует в модели комплекта.", "The weapon is missing from the loadout rig."));
          lowerAgentKnife(parts.weapon, entry.weapon.item.defindex);
          await paint(model, "weaponPaint", entry.weapon, parts.weaponFilter);
          await accessories(parts.weapon, entry.weapon.cosmetics, "weapon", entry.weapon.item.defindex);
        }
        if (entry.gloves) {
          if (!model.getObjectByName("VelmoraGloves")) throw new Error(text("Перчатки отсутствуют в модели комплекта.", "The gloves are missing from the loadout rig."));
          await paint(model, "glovePaint", entry.gloves, parts.gloveFilter);
          await accessories(model, entry.gloves.cosmetics, "gloves");
        }
        if (entry.animation) {
          for (const choice of requested) {
            report("animation");
            const reuse = animations === undefined && !entry.combined && combinedClip;
            const clip = reuse ? keepTracksOf(model, combinedClip!) : await agentClip(model, answer!, choice, gltf.animations, signal, text);
            if (clip.tracks.length === 0) {
              throw new Error(text(`Анимация «${choice.label}» недоступна для экспорта.`, `The animation “${choice.label}” is unavailable for export.`));
            }
            clip.name = choice.label;
            clips.push(clip);
          }
        }
        if (entry.combined) combinedClip = clips[0] ?? null;
        report("accessories");
        await accessories(model, entry.cosmetics, "agent");
        if (entry.shoulderPet) {
          const pet = await attachShoulderPet(model, entry.shoulderPet, source);
          releases.add(pet.release);
          check();
          joinBakeSet(pet.materials);
          await accessories(pet.anchor, entry.petCosmetics, "pet");
          // The pet rides the agent's clips; with no clip that moves, its own idle goes along.
          if (clips.some((clip) => clip.duration > 0)) {
            const ridden: AnimationClip[] = [];
            for (const clip of clips) ridden.push(await bakeShoulder(model, clip, pet, signal));
            clips = ridden;
          } else {
            clips.push(pet.clip);
          }
        }
      } else if (item.category === "pets") {
        if (!(await applyPetFinish(model, item))) throw new Error(text("Не удалось применить расцветку питомца.", "Could not apply the pet finish."));
        joinBakeSet(addPlumageRoughness(model));
        await accessories(model, entry.cosmetics, "pet");
        clips = petClips(gltf.animations, answer, entry, text);
      } else {
        await paint(model, "paint", { item, finish: entry.finish });
        await accessories(model, entry.cosmetics, item.category === "gloves" ? "gloves" : "weapon", item.defindex);
      }
      check();

      const baked: AnimationClip[] = [];
      for (const clip of clips) {
        if (requested.length > 0) report("motion");
        const moved = await bakeAccessoryMotion(model, clip, groups, signal);
        baked.push(kind === "agent" ? await bakeEyeMotion(model, moved, signal) : moved);
      }
      step = total - 1;
      report("materials");
      if (kind === "agent") {
        frost({ mode: "agent" }, { agent: entry.cosmetics, weapon: entry.weapon?.cosmetics, gloves: entry.gloves?.cosmetics, pet: entry.petCosmetics });
      } else {
        const surface = itemFrostSurface(item.category, kind === "model");
        frost({ mode: "item", surface }, { [surface]: entry.cosmetics });
      }
      releases.add((await bakeExportMaterials(model, bakeSet, signal)).release);
      return {
        model, animations: baked, ...(kind === "agent" && answer ? { presets: presetIds(answer, gltf.animations) } : {}), ...(notices.length > 0 ? { notices } : {}), release,
      };
    } catch (error) {
      release();
      throw error;
    }
  };
}

/**
 * A library clip prepared for this agent and loaded onto it as the player loads it (tracks of
 * missing nodes dropped), else the model's own clip the answer names. No usable track: an empty clip.
 */
async function agentClip(model: Object3D, answer: ModelAnswer, choice: AnimationChoice, own: AnimationClip[], signal: AbortSignal | undefined,
  text: (russian: string, english: string) => string,
): Promise<AnimationClip> {
  const none = () => new AnimationClip(choice.label, 0, []);
  if (choice.source === "library") {
    const prepared = await prepareAgentClip(answer.key, choice.clip, clipRequestId());
    if (signal?.aborted) throw abortError();
    if (typeof prepared.asset !== "string" || typeof prepared.clipName !== "string") {
      throw new Error(text(`Анимация «${choice.label}» недоступна для экспорта.`, `The animation “${choice.label}” is unavailable for export.`));
    }
    try {
      return (await loadLibraryClip(String(prepared.key), prepared.asset, prepared.clipName, model, choice.clip)).clip.clone();
    } catch (error) {
      if (error instanceof Error && error.message === CLIP_INCOMPATIBLE) return none();
      throw error;
    }
  }
  const name = answer.animations?.[choice.clip];
  return own.find((clip) => clip.name === name)?.clone() ?? none();
}

function presetIds(answer: ModelAnswer, own: AnimationClip[]): string[] {
  const names = answer.animations ?? {};
  return Object.keys(names).filter((id) => own.some((clip) => clip.name === names[id]));
}

function petClips(own: AnimationClip[], answer: ModelAnswer | null, entry: ExportItem, text: (russian: string, english: string) => string): AnimationClip[] {
  const names = entry.pet?.manifest.animations ?? answer?.animations ?? {};
  const chosen = entry.pet?.clip;
  if (chosen !== undefined) {
    const clip = own.find((animation) => animation.name === names[chosen]);
    if (!clip || clip.tracks.length === 0) throw new Error(text("Не удалось загрузить выбранную анимацию питомца.", "Could not load the selected pet animation."));
    return [clip];
  }
  const idle = own.find((animation) => animation.name === names.idle);
  return idle ? [idle, ...own.filter((animation) => animation !== idle)] : [...own];
}

/** export(entry, signal): prepares without animations list, stage reports or preview, encodes, releases. */
export function makeModelExporter(source: ServerContext, language: Language, names: ReadonlyMap<string, string>) {
  const prepare = makeModelPreparer(source, language, names);
  return async (entry: ExportItem, signal: AbortSignal): Promise<ArrayBuffer> => {
    const prepared = await prepare(entry, signal);
    try {
      let { animations } = prepared;
      if (entry.combined) {
        // The loadout's own file: its root and meshes named as a scene names an actor's.
        animations = animations.map((clip) => new AnimationClip(clip.name, clip.duration, clip.tracks.map((track) => bindToUuid(prepared.model, track) ?? track), clip.blendMode));
        nameLoadoutNodes(prepared.model, { name: entry.name, agentName: entry.item.name });
      }
      return await encodeModel(prepared.model, animations, signal);
    } finally {
      prepared.release();
    }
  };
}
