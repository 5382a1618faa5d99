#pragma once
// The decompiler and its two native libraries, carried inside the program as plain data.
#include <cstdint>
#include <span>
#include <string_view>

namespace velmora {

struct CarriedFile {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

// "Source2Viewer-CLI.exe", "libSkiaSharp.dll", "spirv-cross.dll", in that order.
std::span<const CarriedFile> exporter_files();

}  // namespace velmora
