// Scene component: assembles the record's accessories onto the model and reports how it went.
import { useFrame, useThree } from "@react-three/fiber";
import { useEffect, useRef, useState } from "react";
import type { Group, Object3D } from "three";
import type { ServerContext } from "../../shared/modelCommands";
import { updateCharmLiquid } from "../charms/charmLiquid";
import type { CharmSwing } from "../charms/charmSwing";
import { playStickerTransfer, transferSlots, type StickerTransfer } from "../stickers/stickerTransfer";
import { disposeModel } from "../models/disposeModel";
import { ASSEMBLY_FAILED, NO_SURFACE, assembleAccessories, placeNameTag, type NameTagFrame } from "./assembly";
import { PlacementPointer, type PlacementRequest } from "./PlacementPointer";
import { accessoryGeometry, type AccessoryRecord, type StickerSlot } from "../../model/accessories/record";
import type { SurfaceKind } from "./surfaceSet";

/** The surfaces accessories can be placed on. */
export type AccessorySurfaceKind = Exclude<SurfaceKind, "item">;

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
  /** The surface the accessories go on (default: the weapon). */
  target?: AccessorySurfaceKind;
  onStatus?: (status: AccessoryStatus | null) => void;
  /** Fallback and failure texts for the warning line ("" when none). */
  onError?: (text: string) => void;
  /** A running placement on this surface. */
  placement?: PlacementRequest | null;
  /** No transfer animation when the user asked for reduced motion. */
  reducedMotion?: boolean;
}

export function AccessoryLayer({ model, craft, names, source, attached, definition, target = "weapon", onStatus, onError, placement, reducedMotion = false }: AccessoryLayerProps) {
  const invalidate = useThree((state) => state.invalidate);
  const root = (attached && target === "weapon" ? model.getObjectByName("VelmoraWeapon") : null) ?? model;
  const geometry = craft ? accessoryGeometry(craft) : undefined;
  // The name tag's text is not part of the build: typing replaces only the plate (below), so the
  // stickers and charms stay in place.
  const tagText = craft?.nameTag?.trim() ?? "";
  const key = geometry ? JSON.stringify({ ...geometry, nameTag: undefined }) : "";
  const placing = Boolean(placement);
  const latest = useRef({ craft, names, source, onStatus, onError, placing, reducedMotion });
  latest.current = { craft, names, source, onStatus, onError, placing, reducedMotion };
  const swings = useRef<CharmSwing[]>([]);
  const sync = useRef<(() => boolean) | null>(null);
  const charmModels = useRef<Object3D[]>([]);
  const transfers = useRef<StickerTransfer[]>([]);
  const fresh = useRef(new Set<StickerTransfer>());
  // The stickers of the last record built on this root: changed ones play the transfer.
  const lastStickers = useRef<{ root: Object3D; stickers: (StickerSlot | null)[] } | null>(null);
  const [built, setBuilt] = useState<{ group: Group; nameTag: NameTagFrame | null } | null>(null);
  // A layer that goes away leaves no status or warning behind.
  useEffect(
    () => () => {
      latest.current.onStatus?.(null);
      latest.current.onError?.("");
    },
    [],
  );

  // Charms swing on the render loop; a moving charm or a liquid keeps frames coming.
  useFrame((state, delta) => {
    // Accessories on an animated surface move with it before their charms swing.
    let moving = sync.current?.() ?? false;
    if (transfers.current.length > 0) {
      // A render on demand after a pause reports the whole pause: a new transfer starts from 0.
      transfers.current = transfers.current.filter((transfer) => transfer.update(fresh.current.has(transfer) ? 0 : delta));
      fresh.current.clear();
      moving = true;
    }
    for (const swing of swings.current) moving = swing.update(delta) || moving;
    for (const charm of charmModels.current) moving = updateCharmLiquid(charm, state.clock.elapsedTime, delta) || moving;
    if (moving) invalidate();
  });

  useEffect(() => {
    const report = latest.current;
    if (!key || !report.craft) {
      lastStickers.current = { root, stickers: [] };
      report.onStatus?.(null);
      report.onError?.("");
      return;
    }
    let live = true;
    let release: (() => void) | null = null;
    report.onStatus?.("loading");
    const { nameTag: _text, ...assembled } = report.craft;
    // Charms on an agent or its weapon bump into its hands; on the gloves the hands are the surface itself.
    const hands = (attached && target === "weapon") || target === "agent" ? model : undefined;
    assembleAccessories(root, assembled, report.source, report.names, target, definition, hands).then(
      (assembly) => {
        if (!live) return assembly.release();
        release = assembly.release;
        swings.current = assembly.swings;
        sync.current = assembly.anchors.length > 0 ? assembly.sync : null;
        charmModels.current = assembly.charmModels;
        for (const swing of assembly.swings) swing.update(0);
        const stickers = assembled.stickers;
        const before = lastStickers.current?.root === root ? lastStickers.current.stickers : null;
        lastStickers.current = { root, stickers };
        if (before && !latest.current.placing) {
          for (const slot of transferSlots(before, stickers)) {
            const group = assembly.group.getObjectByName(`Sticker ${slot + 1}`);
            if (!group) continue;
            const transfer = playStickerTransfer(group, latest.current.reducedMotion);
            transfers.current.push(transfer);
            fresh.current.add(transfer);
          }
        }
        setBuilt({ group: assembly.group, nameTag: assembly.nameTag });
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
      for (const transfer of transfers.current) transfer.finish();
      transfers.current = [];
      fresh.current.clear();
      setBuilt(null);
      swings.current = [];
      sync.current = null;
      charmModels.current = [];
      release?.();
      invalidate();
    };
  }, [root, key, definition, target, invalidate, attached, model]);

  useEffect(() => {
    if (!built?.nameTag || tagText === "") return;
    const tag = placeNameTag(built.nameTag, tagText);
    built.group.add(tag);
    invalidate();
    return () => {
      tag.removeFromParent();
      disposeModel(tag);
      invalidate();
    };
  }, [built, tagText, invalidate]);
  return built && placement ? <PlacementPointer root={root} surface={target} accessories={built.group} request={placement} /> : null;
}
