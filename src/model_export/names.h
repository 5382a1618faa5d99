#pragma once
// Names the user typed turned into safe file and folder names, and paths turned into the text the
// user is shown.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::model_export {

// Every file and folder an export writes must fit the file system's 255-byte names: a name may get
// " (8)" (the eighth file of one name) and " Materials.json" after it, the result folder " (10000)",
// and a reserved device name "_" in front.
inline constexpr std::size_t max_export_name_bytes = 255 - 4 - 15 - 1;

// The first `limit` characters, with control characters and < > : " / \ | ? * as "_", and no more
// whole characters than fit into `byte_limit` bytes of UTF-8.
std::string replace_unsafe_chars(std::string_view text, std::size_t limit, std::size_t byte_limit = SIZE_MAX);

// A name that is safe on Windows too (exports are shared with Windows users): unsafe characters
// replaced, white space and dots trimmed, "Velmora" for nothing, "_" before a reserved device name.
std::string clean_export_name(std::string_view text);

// Said when a name or path is still too long for the file system (some allow less than 255 bytes).
std::string name_too_long_text(bool english);

// The path as text; bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace velmora::model_export
