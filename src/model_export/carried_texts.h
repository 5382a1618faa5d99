#pragma once
// Texts the program carries: the Unreal plug-in's files and read-me. They are real files under
// src/model_export/carried/, embedded when the program is built (listed in this folder's
// CMakeLists.txt).
#include <optional>
#include <string_view>

namespace velmora::model_export {

// The text of a carried file by its path under carried/, e.g. "unreal/init_unreal.py".
std::optional<std::string_view> carried_text(std::string_view name);

}  // namespace velmora::model_export
