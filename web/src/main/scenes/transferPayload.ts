// The record in which a scene, a loadout or one item leaves the program, and its rebuilding from
// untrusted input: only named fields are read, every id is new, every value is checked or clamped.
import { normalizeAccessoryRecord, type AccessoryRecord } from "../../model/accessories/record";
import type { CatalogItem } from "../../model/catalog/items";
import { hasModel, isPaintItem } from "../../model/catalog/itemKind";
import type { Finish } from "../../model/catalog/wear";
import { derivedColor, isLoadoutColor } from "../../model/loadouts/loadoutColor";
import { loadoutItemName } from "../loadouts/loadoutNames";
import { C4_ITEM_ID, isAnimationEquipment, type AgentLoadout, type AnimationChoice, type LoadoutItem } from "../../model/loadouts/loadoutRecord";
import { SCENE_NAME_LIMIT, type SceneActor, type SceneClip, type SceneDocument, type Vector3 } from "../../model/scenes/sceneDocument";
import { isSceneText, isValidScene } from "./sceneValidation";

export type TransferSelection =
  | { kind: "scene"; scene: SceneDocument }
  | { kind: "loadout"; loadout: AgentLoadout }
  | { kind: "item"; item: CatalogItem; finish: Finish; cosmetics?: AccessoryRecord; petAnimation?: string };

export class SceneItemUnavailable extends Error {
  constructor(readonly itemId: string) {
    super(`The scene item “${itemId}” is unavailable.`);
    this.name = "SceneItemUnavailable";
  }
}

export const SCENE_PAYLOAD_BYTES = 262_144;
export const OTHER_PAYLOAD_BYTES = 32_768;

/** The C4 an agent may carry; it is no catalogue entry but is always available. */
import { C4_ITEM } from "../../model/animations/idleClips";

export { C4_ITEM };

export function encodeTransferPayload(selection: TransferSelection): Record<string, unknown> {
  switch (selection.kind) {
    case "scene":
      return { version: 1, kind: "scene", scene: selection.scene };
    case "loadout":
      return { version: 1, kind: "loadout", loadout: selection.loadout };
    case "item":
      return {
        version: 1, kind: "item", itemId: selection.item.id, finish: selection.finish,
        cosmetics: normalizeAccessoryRecord(selection.cosmetics), petAnimation: selection.petAnimation,
      };
  }
}

type Fields = Record<string, unknown>;
const fail = (text: string): never => {
  throw new Error(text);
};

/** A nested record; only its own entries are ever read. */
function record(value: unknown): Fields {
  if (value === null || typeof value !== "object" || Array.isArray(value)) fail("Invalid scene data.");
  return value as Fields;
}
const field = (fields: Fields, name: string): unknown => (Object.hasOwn(fields, name) ? fields[name] : undefined);

function text(value: unknown, limit = 200): string {
  if (!isSceneText(value, limit)) fail("Invalid scene text.");
  return (value as string).trim();
}

function number(value: unknown, min: number, max: number): number {
  if (typeof value !== "number" || !Number.isFinite(value)) fail("Invalid scene value.");
  return Math.min(max, Math.max(min, value as number));
}

const ITEM_ID = /^[a-zA-Z0-9][a-zA-Z0-9_-]*$/;
const CLIP_NAME = /^[a-zA-Z0-9_-]+$/;

function itemId(value: unknown): string {
  const id = text(value, 101);
  if (!ITEM_ID.test(id)) fail("Invalid item ID.");
  return id;
}

/** The UTF-8 length of a text, counted without encoding it. */
export function utf8Length(value: string): number {
  let bytes = value.length;
  for (let index = 0; index < value.length; index += 1) {
    const unit = value.charCodeAt(index);
    if (unit < 0x80) continue;
    if (unit < 0x800) bytes += 1;
    // A surrogate pair is 4 bytes for 2 units; a lone surrogate is written as 3 (U+FFFD).
    else if (unit >= 0xd800 && unit <= 0xdbff && index + 1 < value.length && (value.charCodeAt(index + 1) & 0xfc00) === 0xdc00) {
      bytes += 2;
      index += 1;
    } else bytes += 2;
  }
  return bytes;
}

class Decoder {
  constructor(
    private readonly catalogue: ReadonlyMap<string, CatalogItem>,
    private readonly newId: () => string,
  ) {}

  item(value: unknown, category?: CatalogItem["category"]): CatalogItem {
    const id = itemId(value);
    if (id === C4_ITEM_ID && category === undefined) return C4_ITEM;
    const item = this.catalogue.get(id);
    if (!item || !hasModel(item) || (category !== undefined && item.category !== category)) throw new SceneItemUnavailable(id);
    return item;
  }

  finish(value: unknown, item: CatalogItem): Finish {
    const fields = record(value);
    const seed = Math.round(number(field(fields, "seed"), 0, 1000));
    return { seed, float: number(field(fields, "float"), item.minFloat ?? 0, item.maxFloat ?? 1) };
  }

  animation(value: unknown): AnimationChoice {
    const fields = record(value);
    const clip = text(field(fields, "clip"), 101);
    const source = field(fields, "source");
    if (source !== "preset" && source !== "library") fail("Invalid animation source.");
    const loop = field(fields, "loop");
    if (!CLIP_NAME.test(clip) || typeof loop !== "boolean") fail("Invalid animation.");
    const animation: AnimationChoice = { source: source as AnimationChoice["source"], clip, label: text(field(fields, "label"), 200), loop: loop as boolean };
    const equipment = field(fields, "equipment");
    if (equipment !== undefined) {
      if (!isAnimationEquipment(equipment)) fail("Invalid animation equipment.");
      animation.equipment = structuredClone(equipment as AnimationChoice["equipment"]);
    }
    return animation;
  }

  weapon(value: unknown): LoadoutItem | null {
    if (value === null) return null;
    const fields = record(value);
    const item = this.item(field(fields, "itemId"));
    const armed =
      item.id === C4_ITEM_ID ||
      ["rifles", "knives", "pistols", "mid"].includes(item.category) ||
      (item.category === "other" && isPaintItem(item));
    if (!armed) fail("Invalid weapon.");
    return this.loadoutItem(fields, item);
  }

  gloves(value: unknown): LoadoutItem | null {
    if (value === null) return null;
    const fields = record(value);
    return this.loadoutItem(fields, this.item(field(fields, "itemId"), "gloves"));
  }

  loadoutItem(fields: Fields, item: CatalogItem): LoadoutItem {
    return {
      itemId: item.id, name: loadoutItemName(item), finish: this.finish(field(fields, "finish"), item),
      cosmetics: normalizeAccessoryRecord(field(fields, "cosmetics")),
    };
  }

  loadout(value: unknown): AgentLoadout {
    const fields = record(value);
    const agent = this.item(field(fields, "agentId"), "agents");
    if (!Object.hasOwn(fields, "weapon") || !Object.hasOwn(fields, "gloves")) fail("Invalid scene data.");
    const loadout: AgentLoadout = {
      id: this.newId(),
      name: text(field(fields, "name"), 120),
      agentId: agent.id,
      agentName: agent.name,
      weapon: this.weapon(field(fields, "weapon")),
      gloves: this.gloves(field(fields, "gloves")),
      animation: { source: "preset", clip: "idle", label: "Idle", loop: true },
    };
    const pet = field(fields, "shoulderPet");
    if (pet !== undefined && pet !== null && pet !== "") loadout.shoulderPet = this.item(pet, "pets").id;
    for (const name of ["agentCosmetics", "petCosmetics"] as const) {
      const cosmetics = field(fields, name);
      if (cosmetics !== undefined) loadout[name] = normalizeAccessoryRecord(cosmetics);
    }
    loadout.animation = this.animation(field(fields, "animation"));
    const color = field(fields, "color");
    const sentId = field(fields, "id");
    if (isLoadoutColor(color)) loadout.color = color;
    else if (typeof sentId === "string") loadout.color = derivedColor(sentId);
    return loadout;
  }

  vector(value: unknown, min: number, max: number): Vector3 {
    if (!Array.isArray(value) || value.length !== 3) fail("Invalid scene data.");
    return (value as unknown[]).map((entry) => number(entry, min, max)) as Vector3;
  }

  clip(value: unknown): SceneClip {
    const fields = record(value);
    const clip: SceneClip = {
      id: this.newId(),
      animation: this.animation(field(fields, "animation")),
      start: number(field(fields, "start"), 0, 120),
      trim: number(field(fields, "trim"), 0, 120),
      length: number(field(fields, "length"), 0.1, 120),
      speed: number(field(fields, "speed"), 0.1, 4),
      loop: field(fields, "loop") === true,
      blend: number(field(fields, "blend"), 0, 2),
    };
    const loopFrom = field(fields, "loopFrom");
    if (loopFrom !== undefined) clip.loopFrom = number(loopFrom, 0, clip.trim);
    return clip;
  }

  actor(value: unknown): SceneActor {
    const fields = record(value);
    const actor: SceneActor = {
      id: this.newId(),
      loadout: this.loadout(field(fields, "loadout")),
      position: this.vector(field(fields, "position"), -100, 100),
      rotation: this.vector(field(fields, "rotation"), -360, 360),
      start: number(field(fields, "start"), 0, 120),
      trim: number(field(fields, "trim"), 0, 120),
      length: number(field(fields, "length"), 0.1, 120),
      speed: number(field(fields, "speed"), 0.1, 4),
      loop: field(fields, "loop") === true,
    };
    const scale = field(fields, "scale");
    if (scale !== undefined) actor.scale = this.vector(scale, 0.01, 20);
    const clips = field(fields, "clips");
    if (clips !== undefined) actor.clips = (clips as unknown[]).map((clip) => this.clip(clip));
    return actor;
  }

  scene(value: unknown): SceneDocument {
    const fields = record(value);
    if (!isValidScene(fields)) fail("Invalid scene.");
    return {
      version: field(fields, "version") as 1 | 2,
      id: this.newId(),
      name: text(field(fields, "name"), SCENE_NAME_LIMIT),
      duration: number(field(fields, "duration"), 0.1, 120),
      actors: (field(fields, "actors") as unknown[]).map((actor) => this.actor(actor)),
    };
  }
}

/**
 * Rebuilds a selection from a received value. Throws the user-facing text of the first failed
 * check, or `SceneItemUnavailable` naming the item the catalogue cannot show.
 */
export function decodeTransferPayload(
  value: unknown,
  catalogue: ReadonlyMap<string, CatalogItem>,
  maxBytes?: number,
  newId: () => string = () => crypto.randomUUID(),
): TransferSelection {
  const payload = record(value);
  const kind = field(payload, "kind");
  let size: number;
  try {
    size = utf8Length(JSON.stringify(payload) ?? "");
  } catch {
    return fail("Invalid scene size.");
  }
  const limit = maxBytes ?? (kind === "scene" ? SCENE_PAYLOAD_BYTES : OTHER_PAYLOAD_BYTES);
  if (size === 0 || size > limit) fail("Invalid scene size.");
  if (field(payload, "version") !== 1) fail("Update Velmora to open this scene.");
  const decoder = new Decoder(catalogue, newId);
  switch (kind) {
    case "item": {
      const item = decoder.item(field(payload, "itemId"));
      const selection: TransferSelection = {
        kind: "item", item, finish: decoder.finish(field(payload, "finish"), item),
        cosmetics: normalizeAccessoryRecord(field(payload, "cosmetics")),
      };
      const petAnimation = field(payload, "petAnimation");
      if (petAnimation !== undefined) selection.petAnimation = itemId(petAnimation);
      return selection;
    }
    case "loadout":
      return { kind: "loadout", loadout: decoder.loadout(field(payload, "loadout")) };
    case "scene":
      return { kind: "scene", scene: decoder.scene(field(payload, "scene")) };
    default:
      return fail("Unsupported scene type.");
  }
}
