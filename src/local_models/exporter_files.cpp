#include "local_models/exporter_files.h"

// The build writes the table (exporter_files_list.inc) and an assembler file that includes each
// file's bytes with .incbin between two symbols.
#define VELMORA_CARRIED_FILE(index, name) \
  extern const std::uint8_t velmora_carried_file_##index##_begin[], velmora_carried_file_##index##_end[];
extern "C" {
#include "exporter_files_list.inc"
}
#undef VELMORA_CARRIED_FILE

namespace velmora::local_models {
namespace {

std::span<const std::uint8_t> between(const std::uint8_t* begin, const std::uint8_t* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

std::span<const CarriedFile> exporter_files() {
#define VELMORA_CARRIED_FILE(index, name) \
  CarriedFile{name, between(velmora_carried_file_##index##_begin, velmora_carried_file_##index##_end)},
  static const CarriedFile files[] = {
#include "exporter_files_list.inc"
  };
#undef VELMORA_CARRIED_FILE
  return files;
}

bool carried_decompiler_is_standin() { return VELMORA_CARRIES_STANDIN != 0; }

}  // namespace velmora::local_models
