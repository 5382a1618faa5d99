// Steam's library and manifest files and registry bytes come from outside the program.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/unicode.h"
#include "steam/steam.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte picks a cut from 0 to size: with 5 bytes and a first byte of 13, 13 % 6 gives
  // 1, so the first byte is the key and the rest is the text.
  const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  (void)velmora::steam::vdf_line_value(text.substr(split), text.substr(0, split));
  (void)velmora::steam::vdf_line_value(text, "path");
  const std::string lossy = velmora::platform::utf8_lossy(text);
  // Lossy conversion must be idempotent, so its output is already valid UTF-8.
  if (velmora::platform::utf8_lossy(lossy) != lossy) __builtin_trap();
  const auto trimmed = velmora::platform::trim_unicode_whitespace(lossy);
  if (trimmed.size() > lossy.size()) __builtin_trap();
  // The raw bytes are read as UTF-16LE, and the result must already be valid UTF-8.
  const std::string decoded = velmora::platform::utf16le_to_utf8(std::span(data, size));
  if (velmora::platform::utf8_lossy(decoded) != decoded) __builtin_trap();
  (void)velmora::platform::utf8_to_utf16le(text);
  return 0;
}
