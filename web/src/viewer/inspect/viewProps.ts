// What the inspect studio hands its 3D views and what the views report back. The studio screen
// owns the state; the views only read it and report through the callbacks.
import type { RefObject } from "react";
import type { AccessoryRecord } from "../../model/accessories/record";
import type { CatalogItem } from "../../model/catalog/items";
import type { Finish } from "../../model/catalog/wear";
import type { ServerContext } from "../../shared/modelCommands";
import type { AccessoryStatus } from "../accessories/AccessoryLayer";
import type { PlacementRequest } from "../accessories/PlacementPointer";

/** The accessory records of the surfaces besides the weapon, by surface kind. */
export type SurfaceCrafts = Partial<Record<"gloves" | "agent" | "pet", AccessoryRecord>>;
import type { FrostBrushState, FrostStrokeHandler } from "../frost/FrostBrush";
import type { FrostScope } from "../frost/FrostLayer";
import type { CaptureFunction } from "../models/SceneCapture";
import type { ShoulderPetState } from "../pets/ShoulderPet";
import type { ClipRequest, ClipTransport, TimelineReport } from "../playback/ClipPlayer";

export type CameraAngle = "initial" | "left" | "right" | "top";

/** Paint status of the third-person view. */
export type StudioPaintStatus = "loading" | "painted" | "base" | "unavailable";

/** Scene status of animated items (agents and pets). */
export interface StudioSceneStatus {
  state: "loading" | "ready" | "error";
  clips: string[];
  playing: string | null;
  loadingClip?: string | null;
  clipError?: { clip: string; message: string } | null;
  message?: string;
}

/** Where the model of the demo view came from. */
export type DemoSource = "game" | "preview";

export interface ViewCommonProps {
  /** Camera angle request; a change of `resetRevision` re-applies it. */
  angle: CameraAngle;
  resetRevision: number;
  /** Horizontal shift of the picture by the floating panel, as a fraction of the width. */
  panelOffset: number;
  /** Another view is on top: render nothing. */
  suspended: boolean;
  reducedMotion: boolean;
  english: boolean;
  /** Filled with the view's capture function (screenshots). */
  capture?: RefObject<CaptureFunction | null>;
  /** Bloom preference 0 … 100 (default: the studio look preset); 0 mounts no composer. */
  bloom?: number;
  /** Turn the model once a minute (the studio leaves it off). */
  spin?: boolean;
}

export interface StudioModelViewProps extends ViewCommonProps {
  item: CatalogItem;
  finish: Finish;
  source: ServerContext;
  /** Agents: the loadout's weapon and gloves with their finishes. */
  agentWeapon?: CatalogItem | null;
  agentWeaponFinish?: Finish;
  glove?: CatalogItem | null;
  gloveFinish?: Finish;
  /** Native stickers: 0 … 1. */
  stickerWear?: number;
  shoulderPet?: string | null;
  onPaintStatus?: (status: StudioPaintStatus) => void;
  onSceneStatus?: (status: StudioSceneStatus) => void;
  /** The load state of the view (so the screen can offer the model source settings). */
  onLoadState?: (state: { state: "loading" | "ready" | "error"; message?: string }) => void;
  /** Warnings of the loaded model (material notices, finish read errors), joined by spaces. */
  onWarning?: (text: string) => void;
  /** Floor look of figures and pets. */
  theme?: string;
  backdrop?: string;
  lightRotation?: number;
  /** An accessory or frost brush is being placed: the left button belongs to the brush. */
  placing?: boolean;
  /** The weapon's accessory record and the display names of accessories. */
  craft?: AccessoryRecord;
  accessoryNames?: ReadonlyMap<string, string>;
  onAccessories?: (status: AccessoryStatus | null) => void;
  onAccessoryWarning?: (text: string) => void;
  /** Accessory records of the other surfaces the view shows (an agent, its gloves, a pet). */
  surfaceCrafts?: SurfaceCrafts;
  /** A sticker or charm being placed, on the surface its request names. */
  accessoryPlacement?: PlacementRequest | null;
  /** The shoulder pet could not be attached ("" once it is). */
  onShoulderPetError?: (text: string) => void;
  /** Where the shoulder pet's attachment stands (none without a pet). */
  onShoulderPetState?: (state: ShoulderPetState | null) => void;
  /** The frost records of every surface the view shows (default: the weapon's record alone). */
  frost?: FrostScope;
  /** The frost brush while it paints, and where its stamps go. */
  frostBrush?: FrostBrushState | null;
  onFrostStroke?: FrostStrokeHandler;
  /** Animated items: the clip to play (null: the default idle), its timeline and transport. */
  playback?: ClipRequest | null;
  onTimeline?: (report: TimelineReport | null) => void;
  transport?: RefObject<ClipTransport | null>;
}

export interface DemoKnifeViewProps extends ViewCommonProps {
  finish: Finish;
  /** The weapon's accessory record, for its frost. */
  craft?: AccessoryRecord;
  onSource?: (source: DemoSource) => void;
  onPaintStatus?: (status: StudioPaintStatus) => void;
}
