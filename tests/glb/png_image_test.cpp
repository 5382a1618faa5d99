/*
 * Exercises the PNG codec end to end: images built in memory go through encode_png and back
 * through decode_png, and files assembled with make_png in other bit depths, palettes,
 * transparency and interlacing must come out as 8-bit samples. Truncated, foreign, oversized,
 * missing and fuzz-corpus inputs must fail with a non-empty text. Every decode takes a DecodeLimit
 * that pairs a byte budget with the message returned when width × height × channels exceeds it, so
 * tests compare error() with that message directly. The only shared state is the constant kLimit.
 */
#include "glb/png_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/png_files.h"
#include "support/test_files.h"

namespace velmora {
namespace {

using testing::make_png;
using testing::PngLayout;

// 1u << 20 allows 1,048,576 decoded bytes, far above every image built by hand in this file.
constexpr glb::png::DecodeLimit kLimit{1u << 20, "too large"};

// Arguments follow the Image aggregate's order; pixels are row-major with channels bytes per
// pixel, and encode_png refuses a vector whose length differs from width × height × channels.
glb::png::Image image(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                      std::vector<std::uint8_t> pixels) {
  return {width, height, channels, std::move(pixels)};
}

// Sets only the header fields; palette, tRNS and interlace settings keep the PngLayout defaults
// until the caller sets them on the returned copy.
PngLayout layout(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type) {
  PngLayout made;
  made.width = width;
  made.height = height;
  made.bit_depth = bit_depth;
  made.colour_type = colour_type;
  return made;
}

TEST(PngImageTest, EncodedImagesDecodeToTheSamePixels) {
  // Grey, RGB and RGBA cases, with bytes at 0, 128, 254 and 255 so that any rescaling or clamping
  // in the round trip would show.
  const std::vector<glb::png::Image> cases = {
      image(3, 2, 1, {0, 1, 2, 128, 254, 255}),
      image(2, 2, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30}),
      image(1, 3, 4, {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255}),
  };
  for (const auto& original : cases) {
    auto encoded = glb::png::encode_png(original);
    ASSERT_TRUE(encoded) << encoded.error();
    // Not interlaced, 8 bits per sample: IHDR bytes 24 (depth) and 28 (interlace).
    ASSERT_GT(encoded->size(), 29u);
    // IHDR data starts at offset 16, after the 8-byte signature and the chunk's 4-byte length and
    // 4-byte type; width and height fill 16 to 23, so 24 is the bit depth and 28 the interlace
    // method.
    EXPECT_EQ((*encoded)[24], 8);
    EXPECT_EQ((*encoded)[28], 0);
    auto decoded = glb::png::decode_png(*encoded, kLimit);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, original.width);
    EXPECT_EQ(decoded->height, original.height);
    // The channel count must survive unchanged: grey stays one channel and RGB is not widened to
    // RGBA.
    EXPECT_EQ(decoded->channels, original.channels);
    EXPECT_EQ(decoded->pixels, original.pixels);
  }
}

TEST(PngImageTest, EveryLayoutIsNormalisedToEightBitSamples) {
  struct Case {
    const char* name;
    PngLayout layout;
    std::vector<std::uint8_t> packed;
    std::uint32_t channels;
    std::vector<std::uint8_t> pixels;
  };
  // Each 16-bit sample is two big-endian bytes, so two grey pixels take four packed bytes and one
  // RGB pixel six.
  const PngLayout grey16 = layout(2, 1, 16, PNG_COLOR_TYPE_GRAY);
  const PngLayout rgb16 = layout(1, 1, 16, PNG_COLOR_TYPE_RGB);
  // Four 2-bit samples share one byte, highest bits first: 0b00011011 holds 0, 1, 2, 3, scaled by
  // 255 / 3 = 85 to 0, 85, 170, 255.
  const PngLayout grey2 = layout(4, 1, 2, PNG_COLOR_TYPE_GRAY);
  // A palette with tRNS decodes to four channels, each entry's colour followed by its listed
  // alpha: 0 for index 0, 128 for index 1.
  PngLayout palette = layout(3, 1, 8, PNG_COLOR_TYPE_PALETTE);
  palette.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  palette.trns_alpha = {0, 128};  // the third entry has no alpha given: opaque
  // No tRNS here, so three channels; byte 0x10 holds index 1 in its high nibble and index 0 in its
  // low one, giving {4, 5, 6} then {1, 2, 3}.
  PngLayout palette4 = layout(2, 1, 4, PNG_COLOR_TYPE_PALETTE);
  palette4.palette = {{1, 2, 3}, {4, 5, 6}};
  // A grey tRNS colour also adds an alpha channel: samples equal to 7 get alpha 0, any other
  // sample such as 8 gets 255.
  PngLayout grey_trns = layout(2, 1, 8, PNG_COLOR_TYPE_GRAY);
  grey_trns.with_trns_colour = true;
  grey_trns.trns_colour.gray = 7;
  // The expected bytes equal the packed input, so decoding must undo the Adam7 passes and return
  // plain row order.
  PngLayout interlaced = layout(3, 3, 8, PNG_COLOR_TYPE_GRAY);
  interlaced.interlaced = true;

  // 16-bit RGB trace: 0x1234, 0x00FF and 0xABCD keep their high bytes 0x12, 0x00 and 0xAB.
  const std::vector<Case> cases = {
      // The high byte is kept: 0x01FF reads as 1, not rounded to 2.
      {"16-bit grey", grey16, {0x01, 0xFF, 0xFF, 0x00}, 1, {1, 255}},
      {"16-bit RGB", rgb16, {0x12, 0x34, 0x00, 0xFF, 0xAB, 0xCD}, 3, {0x12, 0x00, 0xAB}},
      {"2-bit grey", grey2, {0b00011011}, 1, {0, 85, 170, 255}},
      {"palette with tRNS", palette, {0, 1, 2}, 4, {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255}},
      {"4-bit palette", palette4, {0x10}, 3, {4, 5, 6, 1, 2, 3}},
      {"grey with a transparent colour", grey_trns, {7, 8}, 2, {7, 0, 8, 255}},
      {"interlaced", interlaced, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    const std::string file = make_png(c.layout, c.packed);
    // An empty string means make_png could not build the file, which would otherwise surface as a
    // misleading decode error.
    ASSERT_FALSE(file.empty()) << c.name;
    auto decoded = glb::png::decode_png(file, kLimit);
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
    EXPECT_EQ(decoded->channels, c.channels) << c.name;
    EXPECT_EQ(decoded->pixels, c.pixels) << c.name;
  }
}

TEST(PngImageTest, BrokenInputsAnswerTheDecodersMessage) {
  const std::string good = *glb::png::encode_png(image(2, 2, 3, std::vector<std::uint8_t>(12, 9)));
  struct Case {
    std::string bytes;
    std::string error;
  };
  // Inputs too short to finish, including the empty one and the 5-byte prefix shorter than the
  // 8-byte signature, all report running out of data; only an input long enough to hold a
  // signature, but with the wrong one, is called not a PNG.
  const std::vector<Case> cases = {
      {good.substr(0, good.size() - 20), "unexpected end of PNG data"},
      {good.substr(0, 5), "unexpected end of PNG data"},
      {"", "unexpected end of PNG data"},
      {"GIF89a and more bytes than a signature", "Not a PNG file"},
  };
  for (const auto& c : cases) {
    auto decoded = glb::png::decode_png(c.bytes, kLimit);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.error);
  }
}

// The budget is compared with width × height × channels and equality passes: the 1 × 1 RGBA image
// needs 4 bytes, so 3 is refused with the limit's own text and 4 decodes.
TEST(PngImageTest, TheDecodedSizeIsCheckedBeforeAnyPixelIsRead) {
  const std::string small = *glb::png::encode_png(image(1, 1, 4, {1, 2, 3, 4}));
  auto decoded = glb::png::decode_png(small, glb::png::DecodeLimit{3, "the limit"});
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), "the limit");
  EXPECT_TRUE(glb::png::decode_png(small, glb::png::DecodeLimit{4, "the limit"}));

  // A 60000 × 60000 RGBA header and no data: the limit answers, not the missing data.
  const std::string header = testing::png_header_only(60000, 60000, PNG_COLOR_TYPE_RGBA);
  // 60000 × 60000 × 4 = 14,400,000,000 bytes against a budget of 67,108,864, which is 64 × 2^20.
  decoded = glb::png::decode_png(header, glb::png::DecodeLimit{67'108'864, "the limit"});
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), "the limit");
}

TEST(PngImageTest, FilesAreReadThroughAStreamAndAMissingFileGivesTheSystemText) {
  testing::TempDir dir;
  const auto path = dir.path() / "a.png";
  testing::write_file(path, *glb::png::encode_png(image(2, 1, 1, {3, 4})));
  // decode_png_file applies the same limit to the file's bytes; a file that cannot be opened gives
  // the system's message for it.
  auto decoded = glb::png::decode_png_file(path, kLimit);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->pixels, (std::vector<std::uint8_t>{3, 4}));
  auto missing = glb::png::decode_png_file(dir.path() / "none.png", kLimit);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(PngImageTest, EncodingRefusesBuffersThatDoNotMatchTheirSize) {
  // 2 × 2 RGB needs 12 bytes, so 11 is refused.
  EXPECT_FALSE(glb::png::encode_png(image(2, 2, 3, std::vector<std::uint8_t>(11))));
  // Two channels are refused even though 1 × 1 × 2 matches the two bytes given.
  EXPECT_FALSE(glb::png::encode_png(image(1, 1, 2, {1, 2})));
}

// Inputs the fuzzer kept (and any that once broke the decoder) decode or fail with a text.
TEST(PngImageTest, FuzzCorpusInputsDecodeOrFailCleanly) {
  const auto corpus = std::filesystem::path(VELMORA_SOURCE_DIR) / "fuzz/corpus/png_image";
  std::size_t decoded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    auto image = glb::png::decode_png(testing::read_file(entry.path()), kLimit);
    if (image) {
      ++decoded;
      // Widening width to std::size_t first carries the whole product in std::size_t, so where
      // that type is wider than 32 bits a large image does not wrap.
      EXPECT_EQ(image->pixels.size(), std::size_t{image->width} * image->height * image->channels);
    } else {
      EXPECT_FALSE(image.error().empty()) << entry.path();
    }
  }
  // At least one corpus file must decode, so an empty folder or a decoder that refuses everything
  // fails here.
  EXPECT_GT(decoded, 0u);
}

}  // namespace
}  // namespace velmora
