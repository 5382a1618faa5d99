#pragma once
// Names the user typed turned into safe file and folder names, and paths turned into the text the
// user is shown.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::model_export {

// The first `limit` characters, with control characters and < > : " / \ | ? * as "_".
std::string replace_unsafe_chars(std::string_view text, std::size_t limit);

// A name that is safe on Windows too (exports are shared with Windows users): unsafe characters
// replaced, white space and dots trimmed, "Velmora" for nothing, "_" before a reserved device name.
std::string clean_export_name(std::string_view text);

// The path as text; bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace velmora::model_export
