#pragma once
// PNG files of any libpng layout (bit depths, palettes, tRNS, interlacing) written in memory with
// libpng, so the decoder is tested on inputs the program's own encoder never makes.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::testing {

struct PngLayout {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int bit_depth = 8;
  int colour_type = PNG_COLOR_TYPE_GRAY;
  bool interlaced = false;
  std::vector<png_color> palette;    // PNG_COLOR_TYPE_PALETTE only
  std::vector<png_byte> trns_alpha;  // palette entries' alpha
  png_color_16 trns_colour{};        // grey or RGB transparent colour
  bool with_trns_colour = false;
};

namespace png_files_detail {

inline void append(png_structp png, png_bytep data, std::size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

inline void flush(png_structp) {}

// Plain data only between setjmp and libpng.
inline bool write(png_structp png, png_infop info, const PngLayout* layout, png_bytepp rows, std::string* out) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, out, append, flush);
  png_set_IHDR(png, info, layout->width, layout->height, layout->bit_depth, layout->colour_type,
               layout->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!layout->palette.empty())
    png_set_PLTE(png, info, layout->palette.data(), static_cast<int>(layout->palette.size()));
  if (!layout->trns_alpha.empty() || layout->with_trns_colour) {
    png_set_tRNS(png, info, layout->trns_alpha.empty() ? nullptr : layout->trns_alpha.data(),
                 static_cast<int>(layout->trns_alpha.size()),
                 layout->with_trns_colour ? &layout->trns_colour : nullptr);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace png_files_detail

// `packed` holds the rows as the PNG stores them (big-endian 16-bit samples, packed low depths).
inline std::string make_png(const PngLayout& layout, std::vector<std::uint8_t> packed) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const std::size_t row_bytes = packed.size() / layout.height;
  std::vector<png_bytep> rows(layout.height);
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = packed.data() + y * row_bytes;
  std::string out;
  const bool written = png_files_detail::write(png, info, &layout, rows.data(), &out);
  png_destroy_write_struct(&png, &info);
  return written ? out : std::string();
}

// The signature, an IHDR for an 8-bit image of any size and the header of an empty IDAT chunk: a
// decoder learns the size without any pixel data following.
inline std::string png_header_only(std::uint32_t width, std::uint32_t height, int colour_type) {
  const auto u32be = [](std::uint32_t value) {
    std::string bytes;
    for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
  };
  std::string ihdr = "IHDR" + u32be(width) + u32be(height);
  ihdr += {8, static_cast<char>(colour_type), 0, 0, 0};
  const auto crc = static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), 17));
  return std::string("\x89PNG\r\n\x1a\n", 8) + u32be(13) + ihdr + u32be(crc) + u32be(0) + "IDAT";
}

}  // namespace velmora::testing
