#pragma once
// The item tables carried inside the program: constant UTF-8 JSON texts, byte for byte as the
// generator wrote them, for the life of the process.
#include <string_view>

namespace velmora::data_tables {

enum class Table {
  paint_kit_index,
  item_index,
  model_index,
  animation_index,
  agent_animation_index,
  geometry_index,
  paint_mask_index,
  sticker_material_map,
  catalog,      // "catalog.json", also a front-end file
  local_props,  // "local-props.json", also a front-end file
};

std::string_view table_text(Table table);

}  // namespace velmora::data_tables
