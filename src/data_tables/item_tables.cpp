/*
 * Loads the embedded item index, model index and sticker material map through the record reader,
 * and turns the two indexes into sorted key lists. Those lists are answered as JSON arrays. Every
 * call reparses its table, and a reader error is passed up with a table-specific prefix, except
 * for the sticker map. It also reads the probe answer line.
 */
#include "data_tables/item_tables.h"

#include "data_tables/embedded.h"
#include "records/record_io.h"

VELMORA_RECORD_IO(velmora::data_tables::PropDefinition);
VELMORA_RECORD_IO(velmora::data_tables::Probe);

namespace velmora::data_tables {
namespace {

// Shared by both indexes. The error text is the message followed directly by the reader's own
// text.
template <class Map>
Result<Map> load_table(std::string_view text, std::string_view message) {
  auto table = records::read_text<Map>(text);
  if (!table) return fail(std::string(message) + table.error());
  return table;
}

constexpr std::string_view kItemIndexDamaged = "Индекс предметов повреждён: ";
constexpr std::string_view kModelIndexDamaged = "Индекс моделей повреждён: ";

}  // namespace

Result<ItemIndex> load_item_index(std::string_view text) { return load_table<ItemIndex>(text, kItemIndexDamaged); }
Result<ItemIndex> load_item_index() { return load_item_index(table_text(Table::item_index)); }

Result<ModelIndex> load_model_index(std::string_view text) { return load_table<ModelIndex>(text, kModelIndexDamaged); }
Result<ModelIndex> load_model_index() { return load_model_index(table_text(Table::model_index)); }

Result<std::map<std::string, std::string>> load_sticker_material_map(std::string_view text) {
  // This table gets no prefix, so its error is the reader's text alone.
  return records::read_text<std::map<std::string, std::string>>(text);
}
Result<std::map<std::string, std::string>> load_sticker_material_map() {
  return load_sticker_material_map(table_text(Table::sticker_material_map));
}

Result<std::vector<std::string>> local_prop_keys() {
  auto index = load_item_index();
  if (!index) return fail(std::move(index.error()));
  std::vector<std::string> keys;
  keys.reserve(index->size());
  // std::map orders string keys byte by byte, so the list comes out in that order.
  for (auto& [key, prop] : *index) keys.push_back(key);
  return keys;
}

Result<std::vector<std::uint32_t>> local_model_keys() {
  auto index = load_model_index();
  if (!index) return fail(std::move(index.error()));
  std::vector<std::uint32_t> keys;
  keys.reserve(index->size());
  // Keys come out in ascending numeric order.
  for (const auto& [key, path] : *index) keys.push_back(key);
  return keys;
}

Result<nlohmann::json> local_prop_index() {
  auto keys = local_prop_keys();
  if (!keys) return fail(std::move(keys.error()));
  // A load error passes through with its prefix; on success the result is an array of strings.
  return nlohmann::json(std::move(*keys));
}

Result<nlohmann::json> local_model_index() {
  auto keys = local_model_keys();
  if (!keys) return fail(std::move(keys.error()));
  return nlohmann::json(std::move(*keys));
}

// This parses a single answer line, and a missing required field fails the read.
Result<Probe> read_probe(std::string_view text) { return records::read_text<Probe>(text); }

}  // namespace velmora::data_tables
