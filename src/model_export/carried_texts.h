#pragma once
// Texts the program carries for the tools and for the user: the Blender conversion and Cinema 4D
// batch scripts, the importer scripts, the Unreal plug-in files and the read-mes. They are real files
// under src/model_export/carried/, embedded when the program is built (listed in this folder's
// CMakeLists.txt).
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::model_export {

// Answered only by a build whose carried list lost a file that an export writes.
inline constexpr const char* carried_text_missing = "A carried file is missing from this build.";

// The text of a carried file by its path under carried/, e.g. "cinema4d/Read me.txt".
std::optional<std::string_view> carried_text(std::string_view name);

// Every carried file's path under carried/, in the build list's order.
std::vector<std::string_view> carried_text_names();

}  // namespace velmora::model_export
