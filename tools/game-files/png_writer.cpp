/*
 * Encodes 8-bit RGB or RGBA pixels as a PNG held in memory, and uses that to build a shaded
 * single-colour RGB image. Each row gets a leading filter byte of 0, and the rows are compressed
 * together with zlib at level 6 into one IDAT chunk. The eight-byte signature comes first,
 * followed by the IHDR, IDAT and IEND chunks.
 */
#include "png_writer.h"

#include <string_view>

#include <zlib.h>

namespace velmora::game_files {
namespace {

void put_u32_be(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// Writes the length, type and data, then a CRC-32 over type and data; numbers are big-endian as
// PNG requires.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& data) {
  put_u32_be(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
  put_u32_be(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

// pixels must hold width * height * channels bytes, row by row; channels should be 3 or 4, since
// any value other than 4 is labelled RGB.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, int channels,
                                     const std::vector<std::uint8_t>& pixels) {
  const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  std::vector<std::uint8_t> raw;
  raw.reserve((row + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), pixels.begin() + static_cast<std::ptrdiff_t>(row * y),
               pixels.begin() + static_cast<std::ptrdiff_t>(row * (y + 1)));
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6);
  packed.resize(packed_size);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> header;
  put_u32_be(header, width);
  put_u32_be(header, height);
  // Bit depth 8, colour type 6 for RGBA or 2 for RGB, then default compression, filter and
  // interlace.
  header.push_back(8);
  header.push_back(channels == 4 ? 6 : 2);
  header.push_back(0);
  header.push_back(0);
  header.push_back(0);
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return out;
}

std::vector<std::uint8_t> gradient_png(std::uint32_t width, std::uint32_t height, std::uint32_t rgb) {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Shade stays between 192 and 254. On a 4×4 image it is 192 at (0,0) and 192 + 63·6/8 = 239
      // at (3,3), and a channel of 0x80 becomes 128·192/255 = 96 at the first corner.
      const std::uint32_t shade = 192 + 63 * (x + y) / (width + height);
      // Writes red, then green, then blue from a 0xRRGGBB value.
      for (int c = 2; c >= 0; --c) pixels.push_back(static_cast<std::uint8_t>(((rgb >> (8 * c)) & 0xFF) * shade / 255));
    }
  }
  return encode_png(width, height, 3, pixels);
}

}  // namespace velmora::game_files
