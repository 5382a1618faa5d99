/*
 * Gives the bytes of the carried C4 model, which the build links in between two assembler symbols,
 * and writes them to a file; the span's length is the distance between the symbols.
 */
#include "local_models/carried_c4.h"

#include <cerrno>
#include <fstream>
#include <system_error>

// Defined by the generated assembler file beside the carried decompiler files.
extern "C" {
extern const std::uint8_t velmora_carried_c4_begin[], velmora_carried_c4_end[];
}

namespace velmora::local_models {

std::span<const std::uint8_t> carried_c4_model() {
  // The size is the end symbol's address minus the begin symbol's, both in bytes.
  return {velmora_carried_c4_begin, static_cast<std::size_t>(velmora_carried_c4_end - velmora_carried_c4_begin)};
}

Status write_carried_c4(const std::filesystem::path& destination) {
  const auto bytes = carried_c4_model();
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // One check after close covers a failed open, write or close; the cause text is taken from
  // errno.
  if (!out)
    return fail("Не удалось подготовить модель C4: " + std::error_code(errno, std::generic_category()).message());
  return {};
}

}  // namespace velmora::local_models
