#pragma once
// The back end's one PNG codec, on libpng's full read and write API.
//
// Decoding normalises every image to 8-bit samples: palettes become RGB, grey below 8 bits is
// widened to 8, a tRNS chunk becomes an alpha channel, interlaced images are put together, and
// 16-bit samples keep their high byte only (0x01FF reads as 1), as the texture bakes expect.
// The decoded size is checked against the caller's limit before any pixel memory exists, and
// libpng never allocates more than 64 MiB for one chunk.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace velmora::glb::png {

// Rows top to bottom, width × channels bytes each, no padding.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  std::vector<std::uint8_t> pixels;
};

struct DecodeLimit {
  std::uint64_t max_bytes = 0;      // decoded rows × row bytes
  std::string_view too_large_text;  // the failure when an image would pass max_bytes
};

inline constexpr std::size_t kChunkMemoryLimit = 67'108'864;

// Failures are libpng's own message, "unexpected end of PNG data" for a cut input, or the limit's text.
Result<Image> decode_png(std::span<const std::uint8_t> bytes, const DecodeLimit& limit);
Result<Image> decode_png(std::string_view bytes, const DecodeLimit& limit);
// Reads through the open file as libpng asks for data; the file stays open.
Result<Image> decode_png_stream(std::FILE* file, const DecodeLimit& limit);
// Opens the file (the system's text when that fails) and decodes it.
Result<Image> decode_png_file(const std::filesystem::path& path, const DecodeLimit& limit);

// 8-bit grey (1), RGB (3) or RGBA (4) rows as a whole PNG file in memory: not interlaced, deflate
// level 6, adaptive row filters.
Result<std::string> encode_png(const Image& image);

}  // namespace velmora::glb::png
