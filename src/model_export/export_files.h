#pragma once
// Whole-file reads and writes inside a work folder, answering the operating system's text.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::model_export {

// Creates or replaces the file; a link in its place is refused, never followed.
Status write_export_file(const std::filesystem::path& path, std::string_view bytes);

// For scripts and instruction files handed to a tool: whatever had the name is removed and the file
// is created anew, so the tool reads exactly these bytes.
Status write_tool_file(const std::filesystem::path& path, std::string_view bytes);

Result<std::string> read_export_file(const std::filesystem::path& path);

}  // namespace velmora::model_export
