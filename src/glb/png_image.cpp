/*
 * Decodes PNG data from memory or a FILE* into 8-bit interleaved samples with libpng, and encodes
 * 1-, 3- or 4-channel images back into PNG bytes. One Session serves as both libpng's I/O pointer
 * and its error pointer. The read and write callbacks feed or collect bytes through it, and
 * on_error copies the message into it before jumping back with longjmp. The jump lands in small
 * helpers (read_layout, read_rows, write_image) that own the setjmp and return false, and the
 * caller then fails with the stored message. The RAII holders of the libpng structs live in those
 * callers, outside the span a jump can cross, so every return releases them.
 */
#include "glb/png_image.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/result.h"

namespace velmora::glb::png {

namespace {

// Everything libpng's callbacks touch. Plain data only: an error jumps out of libpng back into
// the functions below, and no object with a destructor may lie in between.
struct Session {
  // Memory source: bytes are read from offset up to size.
  const std::uint8_t* bytes = nullptr;  // memory source
  std::size_t size = 0;
  std::size_t offset = 0;
  // When set, reads come from this stream and the memory fields are unused.
  std::FILE* file = nullptr;  // stream source
  // Destination of the encoded bytes.
  std::string* output = nullptr;
  // Set by on_write when appending fails.
  bool out_of_memory = false;
  // A fixed buffer, so storing an error message needs no allocation before the longjmp.
  char message[256] = {};
};

// Copies at most 255 characters and always terminates the buffer; a null text becomes "PNG error".
void store_message(Session& session, const char* text) {
  std::strncpy(session.message, text != nullptr ? text : "PNG error", sizeof session.message - 1);
  session.message[sizeof session.message - 1] = '\0';
}

// Never returns: longjmp lands at the setjmp of the helper that is running.
[[noreturn]] void on_error(png_structp png, png_const_charp text) {
  store_message(*static_cast<Session*>(png_get_error_ptr(png)), text);
  png_longjmp(png, 1);
}

// Warnings are dropped.
void on_warning(png_structp /*png*/, png_const_charp /*text*/) {}

// A stream source takes precedence, and a short fread is an error. size - offset cannot underflow,
// because offset only grows by lengths already checked against it.
void on_read(png_structp png, png_bytep data, std::size_t length) {
  auto& session = *static_cast<Session*>(png_get_io_ptr(png));
  if (session.file != nullptr) {
    if (std::fread(data, 1, length, session.file) != length) png_error(png, "unexpected end of PNG data");
    return;
  }
  if (length > session.size - session.offset) png_error(png, "unexpected end of PNG data");
  std::memcpy(data, session.bytes + session.offset, length);
  session.offset += length;
}

void on_write(png_structp png, png_bytep data, std::size_t length) {
  auto& session = *static_cast<Session*>(png_get_io_ptr(png));
  try {
    session.output->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    session.out_of_memory = true;
  }
  // Raised outside the handler: the jump must not leave a catch block.
  if (session.out_of_memory) png_error(png, "out of memory");
}

void on_flush(png_structp /*png*/) {}

struct ReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Owns the read structs, so every return from decode releases them.
  ~ReadStructs() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

struct WriteStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStructs() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

// The image shape after the transformations, as libpng reports it.
struct Layout {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  png_byte channels = 0;
  std::size_t row_bytes = 0;
};

// Reads the header and sets up the 8-bit normalisation. Holds the jump target; plain data only.
bool read_layout(png_structp png, png_infop info, Session* session, Layout* layout) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_read_fn(png, session, on_read);
  // Caps what libpng allocates for a single chunk.
  png_set_chunk_malloc_max(png, kChunkMemoryLimit);
  png_read_info(png, info);
  const png_byte colour = png_get_color_type(png, info);
  const png_byte depth = png_get_bit_depth(png, info);
  // After these steps every sample is 8 bits. A palette becomes RGB, low-depth grey grows to 8
  // bits, a tRNS chunk becomes an alpha channel and 16-bit samples are cut to 8, which leaves 1 to
  // 4 channels.
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  // Lets png_read_image deliver full rows of interlaced images.
  png_set_interlace_handling(png);
  // Needed so that the channels and row bytes reported below reflect the transformations.
  png_read_update_info(png, info);
  layout->width = png_get_image_width(png, info);
  layout->height = png_get_image_height(png, info);
  layout->channels = png_get_channels(png, info);
  layout->row_bytes = png_get_rowbytes(png, info);
  return true;
}

// Reads every row into place. Holds the jump target; plain data only.
bool read_rows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

Result<Image> decode(Session& session, const DecodeLimit& limit) {
  ReadStructs structs;
  structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (structs.png == nullptr) return fail("out of memory");
  png_set_error_fn(structs.png, &session, on_error, on_warning);
  structs.info = png_create_info_struct(structs.png);
  if (structs.info == nullptr) return fail("out of memory");

  Layout layout;
  if (!read_layout(structs.png, structs.info, &session, &layout)) return fail(session.message);
  // libpng works in whole 8-bit samples after the transformations set above.
  if (layout.row_bytes != static_cast<std::size_t>(layout.width) * layout.channels)
    return fail("unexpected PNG layout");
  // row_bytes × height > max_bytes, asked without the product that could overflow.
  if (layout.height != 0 && layout.row_bytes > limit.max_bytes / layout.height)
    return fail(std::string(limit.too_large_text));

  // Reached only when height × row_bytes fits max_bytes: with max_bytes 100 and height 10, a
  // 12-byte row fails above while a 10-byte row passes.
  Image image;
  image.width = layout.width;
  image.height = layout.height;
  image.channels = layout.channels;
  // rows point straight into pixels, so libpng writes into the final buffer without a copy.
  image.pixels.resize(layout.row_bytes * layout.height);
  std::vector<png_bytep> rows(layout.height);
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = image.pixels.data() + y * layout.row_bytes;
  if (!read_rows(structs.png, structs.info, rows.data())) return fail(session.message);
  return image;
}

// Writes the whole image. Holds the jump target; plain data only.
bool write_image(png_structp png, png_infop info, Session* session, const Image* image, int colour_type) {
  // Writes 8-bit, non-interlaced rows at zlib level 6, with libpng choosing among all filters per
  // row. Rows are taken contiguously, width × channels bytes each.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, session, on_write, on_flush);
  png_set_IHDR(png, info, image->width, image->height, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  const std::size_t row_bytes = static_cast<std::size_t>(image->width) * image->channels;
  for (std::size_t y = 0; y < image->height; ++y) png_write_row(png, image->pixels.data() + y * row_bytes);
  png_write_end(png, info);
  return true;
}

}  // namespace

// The session only borrows bytes, which must stay valid for the call.
Result<Image> decode_png(std::span<const std::uint8_t> bytes, const DecodeLimit& limit) {
  Session session;
  session.bytes = bytes.data();
  session.size = bytes.size();
  return decode(session, limit);
}

Result<Image> decode_png(std::string_view bytes, const DecodeLimit& limit) {
  return decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), limit);
}

// The stream is read from its current position and left open for the caller.
Result<Image> decode_png_stream(std::FILE* file, const DecodeLimit& limit) {
  Session session;
  session.file = file;
  return decode(session, limit);
}

Result<Image> decode_png_file(const std::filesystem::path& path, const DecodeLimit& limit) {
  // The "e" mode flag, a glibc extension, opens the file close-on-exec; unique_ptr closes it on
  // every return.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"), &std::fclose);
  // errno from fopen supplies the system's text.
  if (!file) return fail(std::generic_category().message(errno));
  return decode_png_stream(file.get(), limit);
}

Result<std::string> encode_png(const Image& image) {
  int colour_type = 0;
  // Two-channel (grey and alpha) images are refused, though decode can produce them.
  switch (image.channels) {
    case 1:
      colour_type = PNG_COLOR_TYPE_GRAY;
      break;
    case 3:
      colour_type = PNG_COLOR_TYPE_RGB;
      break;
    case 4:
      colour_type = PNG_COLOR_TYPE_RGBA;
      break;
    default:
      return fail("unsupported PNG channel count");
  }
  // Widened before multiplying. The first test keeps row_bytes × height within size_t before the
  // size comparison; for example, width 2 with 3 channels and height 2 needs exactly 12 bytes.
  const std::uint64_t row_bytes = std::uint64_t{image.width} * image.channels;
  if ((image.height != 0 && row_bytes > std::numeric_limits<std::size_t>::max() / image.height) ||
      image.pixels.size() != row_bytes * image.height)
    return fail("PNG pixel buffer does not match its size");

  std::string output;
  Session session;
  session.output = &output;
  // Declared after output and session, so it is destroyed before them.
  WriteStructs structs;
  structs.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (structs.png == nullptr) return fail("out of memory");
  png_set_error_fn(structs.png, &session, on_error, on_warning);
  structs.info = png_create_info_struct(structs.png);
  if (structs.info == nullptr) return fail("out of memory");
  if (!write_image(structs.png, structs.info, &session, &image, colour_type)) return fail(session.message);
  return output;
}

}  // namespace velmora::glb::png
