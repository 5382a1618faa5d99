/*
 * Finds embedded files in the generated table by a linear scan, so the first entry with an equal
 * name wins; the name list keeps the table's order.
 */
#include "model_export/carried_texts.h"

#include "model_export/carried_table.h"

namespace velmora::model_export {

std::optional<std::string_view> carried_text(std::string_view name) {
  for (const auto& file : carried_files())
    if (file.name == name) return std::string_view(file.begin, static_cast<std::size_t>(file.end - file.begin));
  return std::nullopt;
}

std::vector<std::string_view> carried_text_names() {
  std::vector<std::string_view> names;
  for (const auto& file : carried_files()) names.push_back(file.name);
  return names;
}

}  // namespace velmora::model_export
