// Generated from the back end's command table and records by tools/command-contract: do not edit.
// `make contract` writes it again.

/** A progress channel as the page passes it: it serialises to {"__velmoraChannel": id}. */
export interface ChannelReference {
  toJSON(): { __velmoraChannel: number };
}

/** The arguments of a command that takes the request body as bytes. */
export interface RawArguments {
  readonly bytes: ArrayBuffer | Uint8Array;
  readonly headers: Record<string, string>;
}

export interface AgentClip {
  id: string;
  path: string;
  label: string;
  group: string;
  category: string;
  gear: string;
  weaponDefinitionIndexes: number[];
  secondarySkeletons: string[];
  additive: boolean;
  nonAdditivePath?: string;
}

export interface AgentClipExport {
  key: string;
  asset: string;
  clipName: string;
}

export interface AgentClipLibrary {
  clips: AgentClip[];
  unsupported: UnsupportedClip[];
}

export interface AgentClipRequest {
  key: string;
  clipId: string;
  requestId: string;
}

export interface AgentExport extends AgentPaint {
  key: string;
  model: string;
  animations: { [key: string]: string };
  weaponPaint?: LocalPaint;
  weaponPaintError?: string;
}

export interface AgentLibraryRequest {
  propId: string;
  weaponDefinitionIndex?: number | null;
}

export interface AgentPaint {
  glovePaint?: LocalPaint;
  glovePaintError?: string;
}

export interface AgentRequest {
  propId: string;
  weaponDefinitionIndex?: number | null;
  weaponPaintIndex?: number | null;
  gloveDefinitionIndex?: number | null;
  glovePaintIndex?: number | null;
}

export interface AssetCacheStatus {
  limitGb: number;
  usedBytes: number;
  inUseBytes: number;
  pendingClear: boolean;
  capacityReached: boolean;
}

export interface ClipRequest {
  key: string;
  clipId: string;
}

export interface Cs2ArchiveStatus {
  archivePath: string;
  folderPath: string;
  automatic: boolean;
}

export interface DecompilerStatus {
  path: string | null;
  refusal: string | null;
  saved: string | null;
  source: string;
  testOnly: boolean;
  version: string | null;
}

export interface ExportCapabilities {
  blender: boolean;
  fbx: boolean;
  dae: boolean;
  cinemaR21: boolean;
  cinemaVersions: string[];
  fbxTool: ExportTool | null;
  daeTool: ExportTool | null;
  detected: ExportTool[];
  manualPath: string | null;
  warnings: string[];
}

export interface ExportRequest {
  name: string;
  format: "glb" | "gltf" | "fbx" | "dae";
  english?: boolean;
  cinemaProject?: boolean;
  materialProfile?: "cinema4d-standard" | "cinema4d-octane" | "cinema4d-redshift" | "blender" | "3dsmax-vray" | "3dsmax-corona" | "unreal-engine-5";
  cinemaVersion?: string | null;
  files: FileRequest[];
}

export interface ExportTool {
  path: string;
  version: string;
  fbx: boolean;
  dae: boolean;
}

export interface FileRequest {
  name: string;
  combined?: boolean;
  animated?: boolean;
}

export interface LocalAgentRequest {
  propId: string;
  weaponDefinitionIndex?: number | null;
  weaponPaintIndex?: number | null;
  gloveDefinitionIndex?: number | null;
  glovePaintIndex?: number | null;
}

export interface LocalExport {
  key: string;
  model: string;
  paint?: LocalPaint;
  paintError?: string;
  materialNotice?: string;
  animations?: { [key: string]: string };
}

export interface LocalModelRequest {
  definitionIndex: number;
  paintIndex?: number | null;
}

export interface LocalPaint {
  vmat: string;
  inputs?: string;
  images: { [key: string]: string };
  style: number | null;
  legacy: boolean;
  min: number;
  max: number;
}

export interface LocalViewModelRequest {
  definitionIndex: number;
  paintIndex?: number | null;
  gloveDefinitionIndex?: number | null;
  glovePaintIndex?: number | null;
}

export interface ServerAgentClipExport {
  asset: string;
  clipName: string;
  key: string;
}

export interface ServerAgentExport {
  animations: { [key: string]: string } | null;
  glovePaint: unknown;
  key: string;
  model: string;
  weaponPaint: unknown;
}

export interface ServerModelExport {
  animations?: { [key: string]: string };
  key: string;
  materialNotice?: string;
  model: string;
  paint?: unknown;
  paintError?: string;
}

export interface StickerMaterial {
  key: string;
  model: string;
  params: { [key: string]: string };
  images: { [key: string]: string };
}

export interface UnsupportedClip {
  path: string;
  reason: string;
  skeleton?: string;
}

export interface UpdateFound {
  body: string;
  currentVersion: string;
  date: string | null;
  rid: number;
  version: string;
}

export interface ViewModelData {
  idleClip: string;
  inspectClip: string;
  drawClip?: string;
  reloadClip?: string;
  cameraPosition: [number, number, number];
  cameraTarget: [number, number, number];
  cameraFov: number;
  glovePaint?: LocalPaint;
  glovePaintError?: string;
}

export interface ViewModelExport extends ViewModelData {
  key: string;
  model: string;
  weaponPaint?: LocalPaint;
  weaponPaintError?: string;
}

export interface Commands {
  "abort_model_export": {
    args: { id: string };
    answer: null;
  };
  "acknowledge_scene_transfer": {
    args: { token: string };
    answer: null;
  };
  "asset_cache_status": {
    args: Record<string, never>;
    answer: AssetCacheStatus;
  };
  "begin_model_export": {
    args: { request: ExportRequest };
    answer: string | null;
  };
  "cancel_local_agent_clip": {
    args: { requestId: string };
    answer: null;
  };
  "choose_cs2_folder": {
    args: { english?: boolean | null };
    answer: string | null;
  };
  "choose_export_blender": {
    args: Record<string, never>;
    answer: ExportCapabilities | null;
  };
  "choose_local_decompiler": {
    args: Record<string, never>;
    answer: DecompilerStatus | null;
  };
  "clear_asset_cache": {
    args: Record<string, never>;
    answer: AssetCacheStatus;
  };
  "close_startup": {
    args: Record<string, never>;
    answer: null;
  };
  "finish_model_export": {
    args: { id: string; progress: ChannelReference };
    answer: string | null;
  };
  "finish_startup": {
    args: Record<string, never>;
    answer: null;
  };
  "install_unreal_importer": {
    args: { english: boolean };
    answer: string | null;
  };
  "lease_asset_cache": {
    args: { token: string; key?: string | null };
    answer: null;
  };
  "local_agent_animation_library": {
    args: { request: AgentLibraryRequest };
    answer: AgentClipLibrary;
  };
  "local_decompiler": {
    args: Record<string, never>;
    answer: DecompilerStatus;
  };
  "local_model_index": {
    args: Record<string, never>;
    answer: number[];
  };
  "local_prop_index": {
    args: Record<string, never>;
    answer: string[];
  };
  "local_viewmodel_index": {
    args: Record<string, never>;
    answer: number[];
  };
  "model_export_formats": {
    args: { refresh?: boolean | null };
    answer: ExportCapabilities;
  };
  "open_blender_download": {
    args: { collada: boolean };
    answer: null;
  };
  "open_profile_browser": {
    args: { token: string };
    answer: null;
  };
  "pending_scene_transfer": {
    args: Record<string, never>;
    answer: string | null;
  };
  "plugin:event|listen": {
    args: Record<string, never>;
    answer: number;
  };
  "plugin:event|unlisten": {
    args: Record<string, never>;
    answer: null;
  };
  "plugin:resources|close": {
    args: { rid: number };
    answer: null;
  };
  "plugin:updater|check": {
    args: { timeout?: number | null; headers?: { [name: string]: string } | null };
    answer: UpdateFound | null;
  };
  "plugin:updater|download_and_install": {
    args: { rid: number; onEvent: ChannelReference };
    answer: null;
  };
  "plugin:webview|set_webview_zoom": {
    args: { value: number };
    answer: null;
  };
  "plugin:window|close": {
    args: Record<string, never>;
    answer: null;
  };
  "plugin:window|internal_toggle_maximize": {
    args: Record<string, never>;
    answer: null;
  };
  "plugin:window|is_fullscreen": {
    args: Record<string, never>;
    answer: boolean;
  };
  "plugin:window|is_maximized": {
    args: Record<string, never>;
    answer: boolean;
  };
  "plugin:window|minimize": {
    args: Record<string, never>;
    answer: null;
  };
  "plugin:window|set_fullscreen": {
    args: { value: boolean };
    answer: null;
  };
  "plugin:window|start_dragging": {
    args: Record<string, never>;
    answer: null;
  };
  "plugin:window|toggle_maximize": {
    args: Record<string, never>;
    answer: null;
  };
  "prepare_local_agent": {
    args: { request: LocalAgentRequest };
    answer: AgentExport;
  };
  "prepare_local_agent_clip": {
    args: { request: AgentClipRequest };
    answer: AgentClipExport;
  };
  "prepare_local_model": {
    args: { request: LocalModelRequest };
    answer: LocalExport;
  };
  "prepare_local_prop": {
    args: { propId: string };
    answer: LocalExport;
  };
  "prepare_local_sticker": {
    args: { stickerId: string };
    answer: StickerMaterial;
  };
  "prepare_local_viewmodel": {
    args: { request: LocalViewModelRequest };
    answer: ViewModelExport;
  };
  "prepare_server_agent": {
    args: { baseUrl: string; request: AgentRequest; progress: ChannelReference };
    answer: ServerAgentExport;
  };
  "prepare_server_agent_clip": {
    args: { request: ClipRequest };
    answer: ServerAgentClipExport;
  };
  "prepare_server_model": {
    args: { baseUrl: string; request: LocalModelRequest; progress: ChannelReference };
    answer: ServerModelExport;
  };
  "prepare_server_prop": {
    args: { baseUrl: string; propId: string; progress: ChannelReference };
    answer: ServerModelExport;
  };
  "prepare_server_viewmodel": {
    args: { baseUrl: string; request: LocalViewModelRequest; progress: ChannelReference };
    answer: unknown;
  };
  "profile_request": {
    args: { action: string };
    answer: unknown;
  };
  "read_local_model": {
    args: { key: string; asset: string };
    answer: ArrayBuffer;
  };
  "read_local_sticker": {
    args: { key: string; asset: string };
    answer: ArrayBuffer;
  };
  "read_remote_asset": {
    args: { baseUrl: string; path: string; kind: "status" | "manifest" | "catalogue" | "cachedcatalogue" | "asset" };
    answer: ArrayBuffer;
  };
  "receive_scene_transfer": {
    args: { token: string };
    answer: unknown;
  };
  "remote_client_only": {
    args: Record<string, never>;
    answer: boolean;
  };
  "reset_export_blender": {
    args: Record<string, never>;
    answer: ExportCapabilities;
  };
  "save_screenshot": {
    args: { png: number[]; suggestedName: string; english?: boolean | null };
    answer: string | null;
  };
  "set_asset_cache_limit": {
    args: { limitGb: number };
    answer: AssetCacheStatus;
  };
  "set_cs2_folder": {
    args: { path?: string | null };
    answer: Cs2ArchiveStatus | null;
  };
  "startup_progress": {
    args: { progress: number; message?: string | null };
    answer: null;
  };
  "startup_state": {
    args: Record<string, never>;
    answer: unknown;
  };
  "steam_assets": {
    args: Record<string, never>;
    answer: Cs2ArchiveStatus | null;
  };
  "use_carried_decompiler": {
    args: Record<string, never>;
    answer: DecompilerStatus;
  };
  "velmora_owner_enabled": {
    args: Record<string, never>;
    answer: boolean;
  };
  "velmora_owner_profiles": {
    args: { offset?: number | null };
    answer: unknown;
  };
  "velmora_owner_stats": {
    args: Record<string, never>;
    answer: unknown;
  };
  "velmora_owner_users": {
    args: { offset: number };
    answer: unknown;
  };
  "velmora_stats_heartbeat": {
    args: Record<string, never>;
    answer: null;
  };
  "write_export_glb": {
    args: RawArguments;
    answer: null;
  };
}
