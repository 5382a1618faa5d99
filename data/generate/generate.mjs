// Builds every generated file as text, by file name. The output depends only on the package data
// and these sources: running it twice gives the same bytes.
import { load_source } from "./source.mjs";
import { pretty_json, single_line_json, single_line_json_crlf } from "./text.mjs";
import {
  agent_animation_index, animation_index, geometry_index, model_index, paint_mask_index,
} from "./weapons.mjs";
import { paint_kit_index } from "./paint_kits.mjs";
import { sticker_material_map } from "./stickers.mjs";
import { build_entries } from "./catalog_items.mjs";
import { catalog, item_index, local_props } from "./tables.mjs";
import { resource_paths, resources_text } from "./resources.mjs";
import { UI_IDLE_CLIPS } from "./ui_clips.mjs";
import { ONE_FRAME_CLIPS, one_frame_clips_text, pose_clips_text } from "./pose_clips.mjs";

export async function generate() {
  const source = await load_source();
  const entries = build_entries(source);
  const tables = {
    "paint_kit_index.json": paint_kit_index(source),
    "item_index.json": item_index(entries),
    "model_index.json": model_index(),
    "animation_index.json": animation_index(),
    "agent_animation_index.json": agent_animation_index(),
    "geometry_index.json": geometry_index(),
    "paint_mask_index.json": paint_mask_index(),
    "sticker_material_map.json": sticker_material_map(source),
  };
  const files = {};
  for (const [name, table] of Object.entries(tables)) {
    files[name] = name === "sticker_material_map.json" ? single_line_json_crlf(table) : pretty_json(table);
  }
  files["catalog.json"] = single_line_json(catalog(entries));
  files["local-props.json"] = pretty_json(local_props(entries));
  files["resources.txt"] = resources_text(resource_paths([...Object.values(tables), UI_IDLE_CLIPS, ONE_FRAME_CLIPS]));
  files["one-frame-clips.txt"] = one_frame_clips_text();
  files["pose-clips.txt"] = pose_clips_text();
  return files;
}
