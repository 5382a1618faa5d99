#pragma once
// A whole file read into memory, with a cap so a huge file is refused without reading it all.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::glb {

// The system's text when the file cannot be opened or read; too_large_text past limit bytes.
Result<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit,
                                    std::string_view too_large_text);

}  // namespace velmora::glb
