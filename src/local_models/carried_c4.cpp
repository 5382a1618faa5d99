#include "local_models/carried_c4.h"

// Defined by the generated assembler file beside the carried decompiler files.
extern "C" {
extern const std::uint8_t velmora_carried_c4_begin[], velmora_carried_c4_end[];
}

namespace velmora {

std::span<const std::uint8_t> carried_c4_model() {
  return {velmora_carried_c4_begin, static_cast<std::size_t>(velmora_carried_c4_end - velmora_carried_c4_begin)};
}

}  // namespace velmora
