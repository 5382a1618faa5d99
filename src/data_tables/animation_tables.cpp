/*
 * Parses the two embedded animation tables through the record reader, prefixing any reader error
 * with a message for that table. It also derives the key list returned by the
 * local_viewmodel_index answer. Each call parses the table text again.
 */
#include "data_tables/animation_tables.h"

#include "data_tables/embedded.h"
#include "records/record_io.h"

VELMORA_RECORD_IO(velmora::data_tables::ViewModelClips);
VELMORA_RECORD_IO(velmora::data_tables::ViewModelDefinition);
VELMORA_RECORD_IO(velmora::data_tables::AnimationIndex);

namespace velmora::data_tables {

Result<ViewModelIndex> load_animation_index(std::string_view text) {
  auto index = records::read_text<ViewModelIndex>(text);
  if (!index) return fail("Индекс анимаций повреждён: " + index.error());
  return index;
}
Result<ViewModelIndex> load_animation_index() { return load_animation_index(table_text(Table::animation_index)); }

Result<AnimationIndex> load_agent_animation_index(std::string_view text) {
  auto index = records::read_text<AnimationIndex>(text);
  if (!index) return fail("Индекс анимаций агента повреждён: " + index.error());
  return index;
}
Result<AnimationIndex> load_agent_animation_index() {
  return load_agent_animation_index(table_text(Table::agent_animation_index));
}

Result<std::vector<std::uint32_t>> local_viewmodel_keys() {
  auto index = load_animation_index();
  if (!index) return fail(std::move(index.error()));
  std::vector<std::uint32_t> keys;
  keys.reserve(index->size());
  // Map iteration yields the keys in ascending order, so the list needs no sort. An empty table
  // gives an empty list.
  for (const auto& [key, definition] : *index) keys.push_back(key);
  return keys;
}

Result<nlohmann::json> local_viewmodel_index() {
  auto keys = local_viewmodel_keys();
  if (!keys) return fail(std::move(keys.error()));
  // The vector becomes a JSON array of numbers. A parse error is passed on unchanged.
  return nlohmann::json(std::move(*keys));
}

}  // namespace velmora::data_tables
