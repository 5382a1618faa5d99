#include "local_models/exporter_files.h"

#include <array>

// Defined by the generated assembler file, which includes each file's bytes with .incbin.
extern "C" {
extern const std::uint8_t velmora_carried_cli_begin[], velmora_carried_cli_end[];
extern const std::uint8_t velmora_carried_skia_begin[], velmora_carried_skia_end[];
extern const std::uint8_t velmora_carried_spirv_begin[], velmora_carried_spirv_end[];
}

namespace velmora {
namespace {

std::span<const std::uint8_t> between(const std::uint8_t* begin, const std::uint8_t* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

std::span<const CarriedFile> exporter_files() {
  static const std::array<CarriedFile, 3> files{{
      {"Source2Viewer-CLI.exe", between(velmora_carried_cli_begin, velmora_carried_cli_end)},
      {"libSkiaSharp.dll", between(velmora_carried_skia_begin, velmora_carried_skia_end)},
      {"spirv-cross.dll", between(velmora_carried_spirv_begin, velmora_carried_spirv_end)},
  }};
  return files;
}

}  // namespace velmora
