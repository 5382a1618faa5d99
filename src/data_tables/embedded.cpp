/*
 * Maps each Table value to its text, which lies in the program image between a pair of begin and
 * end symbols. The macro declares the symbol pairs, and the switch turns each pair into a view.
 */
#include "data_tables/embedded.h"

// Symbols of embedded_tables.S (generated from the table list).
#define VELMORA_TABLE_SYMBOLS(name)                                  \
  extern "C" const char velmora_table_##name##_begin[]; /* NOLINT */ \
  extern "C" const char velmora_table_##name##_end[];   /* NOLINT */

// This list and the switch below must both name every enumerator. An enumerator without a case
// falls through to the empty view at the end.
VELMORA_TABLE_SYMBOLS(paint_kit_index)
VELMORA_TABLE_SYMBOLS(item_index)
VELMORA_TABLE_SYMBOLS(model_index)
VELMORA_TABLE_SYMBOLS(animation_index)
VELMORA_TABLE_SYMBOLS(agent_animation_index)
VELMORA_TABLE_SYMBOLS(geometry_index)
VELMORA_TABLE_SYMBOLS(paint_mask_index)
VELMORA_TABLE_SYMBOLS(sticker_material_map)
VELMORA_TABLE_SYMBOLS(catalog)
VELMORA_TABLE_SYMBOLS(local_props)

namespace velmora::data_tables {
namespace {

// The view spans exactly the bytes from begin up to end, with no terminator included.
std::string_view between(const char* begin, const char* end) { return {begin, static_cast<std::size_t>(end - begin)}; }

}  // namespace

std::string_view table_text(Table table) {
#define VELMORA_TABLE_CASE(name) \
  case Table::name:              \
    return between(velmora_table_##name##_begin, velmora_table_##name##_end);
  switch (table) {
    VELMORA_TABLE_CASE(paint_kit_index)
    VELMORA_TABLE_CASE(item_index)
    VELMORA_TABLE_CASE(model_index)
    VELMORA_TABLE_CASE(animation_index)
    VELMORA_TABLE_CASE(agent_animation_index)
    VELMORA_TABLE_CASE(geometry_index)
    VELMORA_TABLE_CASE(paint_mask_index)
    VELMORA_TABLE_CASE(sticker_material_map)
    VELMORA_TABLE_CASE(catalog)
    VELMORA_TABLE_CASE(local_props)
  }
#undef VELMORA_TABLE_CASE
  // This is reached only by a value outside the listed cases, such as an integer cast to Table.
  // Parsing the empty text it returns then fails.
  return {};
}

}  // namespace velmora::data_tables
