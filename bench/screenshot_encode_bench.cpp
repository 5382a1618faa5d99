// A 2560×1440 screenshot's PNG encoding in the back end, against the encoder settings the page's
// toBlob path uses (libpng's defaults: deflate level 6, adaptive row filters), and the back end's
// share of the call: reading the JSON number array of that PNG, as a plain document and with the
// command layer's reader for byte lists. A faster form would take the raw RGBA (14.7 MB) as a raw
// request body and encode it here at deflate level 1 with one row filter.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/argument_reader.h"
#include "core/byte_array_json.h"
#include "measure.h"

namespace {

constexpr std::uint32_t kWidth = 2560;
constexpr std::uint32_t kHeight = 1440;
constexpr int kRuns = 5;

// A photo-like picture: smooth light falling across a backdrop, fine grain, and a sharp-edged
// object in the middle third, fully opaque (the studio composes over its background).
std::vector<std::uint8_t> studio_picture() {
  std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
  std::uint32_t state = 12345;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      state = state * 1664525u + 1013904223u;
      const int grain = static_cast<int>(state >> 29) - 4;
      const bool object = x > kWidth / 3 && x < 2 * kWidth / 3 && (x + 2 * y) % 700 < 420;
      const int light = object ? 150 + static_cast<int>((x * 7 + y * 3) % 90)
                               : 40 + static_cast<int>(60 * x / kWidth + 40 * y / kHeight);
      std::uint8_t* at = &pixels[(std::size_t{y} * kWidth + x) * 4];
      at[0] = static_cast<std::uint8_t>(std::clamp(light + grain, 0, 255));
      at[1] = static_cast<std::uint8_t>(std::clamp(light + grain + 6, 0, 255));
      at[2] = static_cast<std::uint8_t>(std::clamp(light + grain + 14, 0, 255));
      at[3] = 255;
    }
  return pixels;
}

// Reads the "png" number array of the call's body as a stream of events, without a document
// tree: what a parser made for large byte arrays would cost on the same text.
struct ByteArrayReader : nlohmann::json_sax<nlohmann::json> {
  std::vector<std::uint8_t> bytes;
  int depth = 0;
  bool in_png = false;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t value) override {
    if (in_png && value <= 255) bytes.push_back(static_cast<std::uint8_t>(value));
    return !in_png || value <= 255;
  }
  bool number_float(number_float_t, const string_t&) override { return !in_png; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return ++depth < 128; }
  bool key(string_t& name) override {
    in_png = depth == 1 && name == "png";
    return true;
  }
  bool end_object() override {
    --depth;
    return true;
  }
  bool start_array(std::size_t) override { return ++depth < 128; }
  bool end_array() override {
    --depth;
    in_png = false;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void on_flush(png_structp) {}

std::string encode(const std::vector<std::uint8_t>& pixels, int level, int filters) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, on_write, on_flush);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    png_write_row(png, const_cast<png_bytep>(&pixels[std::size_t{y} * kWidth * 4]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

int main() {
  using velmora::bench::best_seconds;
  const auto pixels = studio_picture();
  std::string adaptive, fast, fastest;
  const double adaptive_s =
      best_seconds(kRuns, [&] { return !(adaptive = encode(pixels, 6, PNG_ALL_FILTERS)).empty(); });
  const double fast_s = best_seconds(kRuns, [&] { return !(fast = encode(pixels, 1, PNG_FILTER_SUB)).empty(); });
  const double fastest_s = best_seconds(kRuns, [&] { return !(fastest = encode(pixels, 1, PNG_FILTER_NONE)).empty(); });
  // The call's arguments as the page sends them today, parsed as the command binding parses them.
  nlohmann::json request = {{"png", std::vector<std::uint8_t>(adaptive.begin(), adaptive.end())},
                            {"suggestedName", "Velmora-shot.png"},
                            {"english", true}};
  const std::string text = request.dump();
  const double parse_s = best_seconds(kRuns, [&] {
    const auto parsed = nlohmann::json::parse(text);
    return parsed.at("png").get<std::vector<std::uint8_t>>().size() == adaptive.size();
  });
  // The command layer's reader for bodies with byte lists, then the argument read as the binding reads it.
  const double bytes_s = best_seconds(kRuns, [&] {
    auto parsed = velmora::core::parse_with_byte_arrays(text);
    if (!parsed) return false;
    const velmora::core::CommandArgs args{"save_screenshot", velmora::shell::PayloadKind::Json, &*parsed};
    auto png = velmora::core::read_argument<std::vector<std::uint8_t>>(args, "png");
    return png && png->size() == adaptive.size();
  });
  const double sax_s = best_seconds(kRuns, [&] {
    ByteArrayReader reader;
    reader.bytes.reserve(adaptive.size());
    return nlohmann::json::sax_parse(text, &reader) && reader.bytes.size() == adaptive.size();
  });
  std::printf("screenshot %ux%u RGBA (%.1f MB):\n", kWidth, kHeight, pixels.size() / 1e6);
  std::printf("  PNG, deflate 6 and adaptive filters (the page's encoder settings): %.0f ms, %.1f MB\n",
              adaptive_s * 1e3, adaptive.size() / 1e6);
  std::printf("  PNG, deflate 1 and the Sub filter: %.0f ms, %.1f MB; ratio to the page's settings %.2f\n",
              fast_s * 1e3, fast.size() / 1e6, fast_s / adaptive_s);
  std::printf("  PNG, deflate 1 without filter: %.0f ms, %.1f MB; ratio %.2f\n", fastest_s * 1e3, fastest.size() / 1e6,
              fastest_s / adaptive_s);
  std::printf("  the call body: JSON number array of the level-6 PNG, %.1f M characters, as a plain document %.0f ms\n",
              text.size() / 1e6, parse_s * 1e3);
  std::printf("  the command layer's byte-array reader, argument read included: %.0f ms; ratio to the document %.2f\n",
              bytes_s * 1e3, bytes_s / parse_s);
  std::printf("  the same text read as a stream of numbers (no document tree): %.0f ms; ratio %.2f\n", sax_s * 1e3,
              sax_s / parse_s);
  return 0;
}
