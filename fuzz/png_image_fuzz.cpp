// Feeds arbitrary bytes to the PNG decoder. Invariants: no crash, no allocation past the limit;
// an accepted image has exactly width × height × channels bytes, and one the encoder can write
// (grey, RGB, RGBA) decodes again to the same pixels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "glb/png_image.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::glb::png;
  const DecodeLimit limit{1u << 22, "too large"};
  auto image = decode_png(std::string_view(reinterpret_cast<const char*>(data), size), limit);
  if (!image) return 0;
  check(image->channels >= 1 && image->channels <= 4, "channel count");
  check(image->pixels.size() == std::uint64_t{image->width} * image->height * image->channels, "pixel count");
  check(image->pixels.size() <= limit.max_bytes, "decoded size within the limit");
  if (image->channels == 2) return 0;
  auto encoded = encode_png(*image);
  check(encoded.has_value(), "a decoded image encodes");
  auto again = decode_png(*encoded, limit);
  check(again.has_value(), "an encoded image decodes");
  check(again->width == image->width && again->height == image->height && again->pixels == image->pixels,
        "round trip keeps the pixels");
  return 0;
}
