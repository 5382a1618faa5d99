#pragma once
// The decompiler and the native libraries it loads, carried inside the program as plain data.
#include <cstdint>
#include <span>
#include <string_view>

namespace velmora::local_models {

struct CarriedFile {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

// The program first, then its libraries: "Source2Viewer-CLI.exe", "libSkiaSharp.dll",
// "spirv-cross.dll" for a Windows build (and the stand-in), "Source2Viewer-CLI" and every ".so"
// beside it for a Linux release.
std::span<const CarriedFile> exporter_files();

// True when the carried program is the test stand-in, which reads only synthetic game files.
bool carried_decompiler_is_standin();

}  // namespace velmora::local_models
