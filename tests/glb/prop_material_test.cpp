// The prop and charm bake in pieces: material text, number grammar, texture lookup, colour and
// ORM maps, the GLB override and the whole bake on hand-made folders.
#include "glb/prop_material.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "glb/charm_maps.h"
#include "glb/charm_override.h"
#include "glb/glb_bytes.h"
#include "glb/png_image.h"
#include "glb_fixtures.h"
#include "support/png_files.h"
#include "support/test_files.h"

namespace velmora::glb {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Encodes through the library itself and records a non-fatal failure; on failure the empty string
// returned becomes the file, so the dependent test fails on its own assertions.
std::string png_of(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                   std::vector<std::uint8_t> pixels) {
  auto encoded = png::encode_png(png::Image{width, height, channels, std::move(pixels)});
  EXPECT_TRUE(encoded) << encoded.error();
  return encoded ? *encoded : std::string();
}

// The 1u << 26 budget, 67,108,864 bytes, covers every baked map here; a default Image on failure
// lets the caller's comparisons fail instead of reading an error as an image.
png::Image decoded(std::string_view bytes) {
  auto image = png::decode_png(bytes, {1u << 26, "too large"});
  EXPECT_TRUE(image) << image.error();
  return image ? *image : png::Image{};
}

TEST(MaterialParamsTest, QuotedPairsAreReadAndTheFirstLineWins) {
  // The text mixes CRLF and LF line ends, a tab, a no-break space before and an ideographic space
  // after a pair, a comment line, block lines without pairs, a trailing // comment and a last line
  // without a line feed; each must be tolerated.
  const std::string text =
      "// decompiled\r\n"
      "Layer0\n"
      "{\n"
      "\t\"shader\" \"csgo_charm.vfx\"\r\n"
      "  \"g_fBrightness\" \"1.1\" // a trailing comment\n"
      "\"g_fBrightness\" \"2.0\"\n"
      "\"g_fContrast\" 0.5\n"
      "\u00a0\"TextureColor1\" \"a/b/color.vtex\"\u3000\n"
      "\"\" \"empty key\"\n"
      "}\n"
      "\"last\" \"line without a line feed\"";
  // The second g_fBrightness is dropped because the first occurrence wins, g_fContrast because its
  // value is not quoted; the empty key is kept and the non-pair lines yield nothing.
  EXPECT_EQ(parse_material_params(text), (MaterialParams{{"shader", "csgo_charm.vfx"},
                                                         {"g_fBrightness", "1.1"},
                                                         {"TextureColor1", "a/b/color.vtex"},
                                                         {"", "empty key"},
                                                         {"last", "line without a line feed"}}));
}

TEST(MaterialParamsTest, MissingOrNonTextFilesGiveTheirReason) {
  testing::TempDir dir;
  // A file that cannot be opened gives the system's text; the lone byte 0xFF is not valid UTF-8
  // and makes the whole read fail rather than yielding an empty result.
  EXPECT_EQ(read_material_params(dir.path() / "none.vmat").error(), "No such file or directory");
  testing::write_file(dir.path() / "bad.vmat", "\"a\" \"\xff\"\n");
  EXPECT_FALSE(read_material_params(dir.path() / "bad.vmat"));
  testing::write_file(dir.path() / "good.vmat", "\"a\" \"b\"\n");
  EXPECT_EQ(*read_material_params(dir.path() / "good.vmat"), (MaterialParams{{"a", "b"}}));
}

TEST(MaterialParamsTest, NumbersFollowOneDecimalGrammar) {
  const double inf = std::numeric_limits<double>::infinity();
  // A sign is optional and single, a point needs at least one digit beside it, an exponent needs
  // digits after e or E, overflow saturates to infinity and underflow gives 0; inf, Infinity and
  // INF count only unsigned and whole, and no surrounding space, hex prefix or comma is accepted.
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"1", 1.0},
      {"-1.5", -1.5},
      {"+.5", 0.5},
      {"1.", 1.0},
      {"0.500000", 0.5},
      {"1e3", 1e3},
      {"1E-2", 0.01},
      {"2.5e+1", 25.0},
      {"1e999", inf},
      {"-1e999", -inf},
      {"1e-999", 0},
      {"inf", inf},
      {"Infinity", inf},
      {"INF", inf},
      {"", std::nullopt},
      {".", std::nullopt},
      {"+", std::nullopt},
      {"1e", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
      {"+inf", std::nullopt},
      {"infinit", std::nullopt},
      {"1.2.3", std::nullopt},
      {"e5", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(read_number(text), number) << text;
  // NaN never compares equal, so it is checked with isnan instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(*read_number("nan")));
  EXPECT_TRUE(std::isnan(*read_number("NaN")));

  const MaterialParams params = {{"a", "0.25"}, {"b", "nan"}, {"c", "1e999"}, {"d", "x"}};
  // usable_number keeps only finite numbers: NaN, the infinity from 1e999, a word and a missing
  // key all give nullopt.
  EXPECT_EQ(usable_number(params, "a"), 0.25);
  for (const char* key : {"b", "c", "d", "missing"}) EXPECT_EQ(usable_number(params, key), std::nullopt) << key;

  // The range is std::int64_t: 9223372036854775807 is its maximum and one more is refused rather
  // than wrapped or saturated; decimals, a doubled sign and a bare sign are refused too.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> integers = {
      {"1", 1},
      {"+7", 7},
      {"-7", -7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {"1.5", std::nullopt},
      {"+-1", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& [text, number] : integers) EXPECT_EQ(read_integer(text), number) << text;

  // Both brackets are required; items split on spaces, tabs and no-break spaces, [] yields an
  // empty vector, and one bad item or a missing bracket refuses the whole value.
  const std::vector<std::pair<std::string, std::optional<std::vector<double>>>> vectors = {
      {"[1.000000 0.500000 0.250000 0.000000]", std::vector<double>{1.0, 0.5, 0.25, 0.0}},
      {"[]", std::vector<double>{}},
      {"[ \t2\u00a0 3 ]", std::vector<double>{2.0, 3.0}},
      {"[1 x]", std::nullopt},
      {"1 2", std::nullopt},
      {"[1 2", std::nullopt},
      {"[", std::nullopt},
  };
  for (const auto& [text, numbers] : vectors) EXPECT_EQ(read_vector(text), numbers) << text;
}

// Only the last path component is used and a .vtex extension becomes .png, so
// materials/a/color.vtex finds color.png, while other extensions are kept; the result must be a
// regular file, so a directory and a symbolic link are reported missing with the key and the
// original base name.
TEST(MaterialParamsTest, CharmTexturesArePlainFilesOfTheFolder) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "color.png", "png");
  testing::write_file(dir.path() / "normal.tga", "tga");
  fs::create_directory(dir.path() / "folder.png");
  fs::create_symlink(dir.path() / "color.png", dir.path() / "link.png");
  // The nul value is built with an explicit length of 12 so its embedded NUL byte survives into
  // the string.
  const MaterialParams params = {
      {"vtex", "materials/a/color.vtex"},
      {"exact", "x/normal.tga"},
      {"dir", "folder.vtex"},
      {"link", "a/link.vtex"},
      {"none", "a/b/missing.vtex"},
      {"slash", "a/b/"},
      {"back", "a/b\\c.png"},
      {"colon", "c:color.png"},
      {"dot", "a/."},
      {"dots", "a/.."},
      {"nul", std::string("a/col\0or.png", 12)},
  };
  // Empty, "." and ".." components and any backslash, colon or NUL byte give the invalid message;
  // a key absent from the params has its own message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"vtex", (dir.path() / "color.png").string()},
      {"exact", (dir.path() / "normal.tga").string()},
      {"dir", "Charm texture is missing: dir (folder.vtex)"},
      {"link", "Charm texture is missing: link (link.vtex)"},
      {"none", "Charm texture is missing: none (missing.vtex)"},
      {"slash", "Invalid charm slash"},
      {"back", "Invalid charm back"},
      {"colon", "Invalid charm colon"},
      {"dot", "Invalid charm dot"},
      {"dots", "Invalid charm dots"},
      {"nul", "Invalid charm nul"},
      {"absent", "Charm material has no absent"},
  };
  for (const auto& [key, answer] : cases) {
    auto found = resolve_charm_texture(dir.path(), params, key);
    EXPECT_EQ(found ? found->string() : found.error(), answer) << key;
  }
}

// adjust_color_pixel edits one RGBA pixel in place, alpha passes through unchanged in every case,
// and the caller supplies the sine and cosine of hue_shift in a HueRotation.
TEST(CharmColorTest, PixelsFollowTheAdjustmentsInLinearLight) {
  struct Case {
    const char* name;
    ColorAdjustments adjustments;
    std::array<std::uint8_t, 4> in;
    std::array<std::uint8_t, 4> out;
  };
  // M_PI turns hues by 180 degrees, so red 255, 0, 0 becomes 0, 213, 213, while grey and black,
  // whose channels are equal, do not move.
  ColorAdjustments hue180;
  hue180.hue_shift = M_PI;
  // With contrast 0 every channel collapses to one grey, 188 for 10, 200, 30; brightness 0.5 then
  // lowers it to 137.
  ColorAdjustments contrast0;
  contrast0.contrast = 0;
  ColorAdjustments half_bright_contrast0 = contrast0;
  half_bright_contrast0.brightness = 0.5;
  // Saturation 5 on black must still give black.
  ColorAdjustments saturation0;
  saturation0.saturation = 5.0;
  const std::vector<Case> cases = {
      {"neutral grey", {}, {128, 128, 128, 255}, {128, 128, 128, 255}},
      {"neutral black", {}, {0, 0, 0, 9}, {0, 0, 0, 9}},
      {"neutral with a channel at 0", {}, {200, 0, 0, 255}, {200, 0, 0, 255}},
      // Smallest channel strictly between 0 and the largest: pulled towards the luminance.
      {"neutral mixed", {}, {200, 100, 50, 77}, {200, 100, 51, 77}},
      {"hue 180 on red", hue180, {255, 0, 0, 255}, {0, 213, 213, 255}},
      {"hue 180 on a mixed pixel", hue180, {200, 100, 50, 255}, {0, 162, 180, 255}},
      {"hue 180 on grey", hue180, {128, 128, 128, 255}, {128, 128, 128, 255}},
      {"hue 180 on black", hue180, {0, 0, 0, 255}, {0, 0, 0, 255}},
      {"contrast 0", contrast0, {10, 200, 30, 255}, {188, 188, 188, 255}},
      {"contrast 0, brightness 0.5", half_bright_contrast0, {10, 200, 30, 255}, {137, 137, 137, 255}},
      {"saturation on black", saturation0, {0, 0, 0, 255}, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 4> pixel = c.in;
    adjust_color_pixel(pixel.data(), c.adjustments,
                       HueRotation{std::sin(c.adjustments.hue_shift), std::cos(c.adjustments.hue_shift)});
    EXPECT_EQ(pixel, c.out) << c.name;
  }
}

TEST(CharmColorTest, EveryInputLayoutBecomesEightBitRgba) {
  testing::TempDir dir;
  using testing::make_png;
  testing::PngLayout grey16;
  grey16.width = 2;
  grey16.bit_depth = 16;
  testing::PngLayout palette;
  palette.width = 2;
  palette.colour_type = PNG_COLOR_TYPE_PALETTE;
  palette.palette = {{200, 100, 50}, {0, 0, 0}};
  palette.trns_alpha = {77};
  testing::PngLayout grey_alpha;
  grey_alpha.colour_type = PNG_COLOR_TYPE_GRAY_ALPHA;
  testing::PngLayout grey2;
  grey2.width = 4;
  grey2.bit_depth = 2;
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::uint8_t> rgba;
  };
  // Blue 50 turning into 51 in the RGB and palette cases matches the neutral mixed pixel above, so
  // default adjustments still pass through the pixels; 16-bit samples keep their high byte, 0x01FF
  // giving 1 and 0x8000 giving 128, and palette entries beyond the tRNS list are opaque.
  const std::vector<Case> cases = {
      {"grey", png_of(1, 1, 1, {128}), {128, 128, 128, 255}},
      {"grey with alpha", make_png(grey_alpha, {128, 3}), {128, 128, 128, 3}},
      {"RGB", png_of(1, 1, 3, {200, 100, 50}), {200, 100, 51, 255}},
      {"16-bit grey", make_png(grey16, {0x01, 0xFF, 0x80, 0x00}), {1, 1, 1, 255, 128, 128, 128, 255}},
      {"palette and tRNS", make_png(palette, {0, 1}), {200, 100, 51, 77, 0, 0, 0, 255}},
      {"2-bit grey",
       make_png(grey2, {0b00011011}),
       {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    testing::write_file(dir.path() / "in.png", c.file);
    // Each case is written to the same path and baked with default adjustments; the result is PNG
    // bytes, decoded again to compare as four-channel RGBA.
    auto baked = bake_charm_color_map(dir.path() / "in.png", {});
    ASSERT_TRUE(baked) << c.name << ": " << baked.error();
    const png::Image image = decoded(*baked);
    EXPECT_EQ(image.channels, 4u) << c.name;
    EXPECT_EQ(image.pixels, c.rgba) << c.name;
  }
}

TEST(CharmColorTest, RefusalsNameTheirCause) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "huge.png", testing::png_header_only(4097, 4097, PNG_COLOR_TYPE_RGBA));
  testing::write_file(dir.path() / "text.png", "not a png at all");
  // A 4097 × 4097 header is refused with the colour map's size message though no pixel data
  // follows, while the decoder's and the system's texts pass through unchanged.
  EXPECT_EQ(bake_charm_color_map(dir.path() / "huge.png", {}).error(), "Charm color map is too large");
  EXPECT_EQ(bake_charm_color_map(dir.path() / "text.png", {}).error(), "Not a PNG file");
  EXPECT_EQ(bake_charm_color_map(dir.path() / "none.png", {}).error(), "No such file or directory");
}

TEST(CharmOrmTest, ChannelsComeFromConstantsDefaultsOrTheirTexturesFirstSample) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "rgba.png", png_of(2, 1, 4, {10, 20, 30, 40, 50, 60, 70, 80}));
  // An 8193 × 8193 grey header with no pixel data, refused by size alone.
  testing::write_file(dir.path() / "huge.png", testing::png_header_only(8193, 8193, PNG_COLOR_TYPE_GRAY));
  const MaterialParams params = {{"half", "[0.500000 0.500000 0.500000 0.000000]"},
                                 {"empty", "[]"},
                                 {"over", "[2 0 0 0]"},
                                 {"under", "[-1]"},
                                 {"nan", "[nan]"},
                                 {"texture", "t/rgba.vtex"},
                                 {"not a constant", "[1 x]"},
                                 {"huge", "huge.png"}};
  struct Case {
    std::string key;
    double fallback;
    std::string answer;  // bytes of the map, or the error
  };
  // Values are clamped to 0..1 and scaled to a byte: fallback 7 and constant 2 give 255, -1 and
  // NaN give 0 even with fallback 1, and 0.5 × 255 = 127.5 rounds to 128; an empty constant falls
  // back, a texture gives its first channel per pixel (10 and 50), and [1 x] is not a constant, so
  // it is looked up as a texture and is missing.
  const std::vector<Case> cases = {
      {"missing", 1.0, "\xff"},
      {"missing", 0.0, std::string(1, '\0')},
      {"missing", 7.0, "\xff"},
      {"half", 1.0, "\x80"},
      {"empty", 1.0, "\xff"},
      {"over", 0.0, "\xff"},
      {"under", 1.0, std::string(1, '\0')},
      {"nan", 1.0, std::string(1, '\0')},
      {"texture", 0.0, "\x0a\x32"},
      {"not a constant", 1.0, "Charm texture is missing: not a constant ([1 x])"},
      {"huge", 1.0, "Charm map is too large"},
  };
  for (const Case& c : cases) {
    auto map = load_charm_channel(dir.path(), params, c.key, c.fallback);
    // Either the map bytes or the error text becomes one string, so a single expected answer
    // covers both outcomes.
    EXPECT_EQ(map ? std::string(map->bytes.begin(), map->bytes.end()) : map.error(), c.answer) << c.key;
  }
}

TEST(CharmOrmTest, MapsAreStretchedToTheLargestSizeAndPackedAsRgb) {
  // The output takes the largest width and height among the three maps and samples each by nearest
  // pixel; the first argument fills green, the second blue and the third red, as the defaults call
  // below repeats with 255, 0, 255 giving 255, 255, 0.
  const ChannelMap constant{1, 1, {128}};
  // 1 × 4 and 4 × 1 maps give a 4 × 4 map, each stretched by nearest sampling.
  const ChannelMap tall{1, 4, {1, 2, 3, 4}};
  const ChannelMap wide{4, 1, {5, 6, 7, 8}};
  auto packed = bake_charm_orm_map(constant, wide, tall);
  ASSERT_TRUE(packed) << packed.error();
  const png::Image image = decoded(*packed);
  ASSERT_EQ(image.width, 4u);
  ASSERT_EQ(image.height, 4u);
  ASSERT_EQ(image.channels, 3u);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      // Row-major with three bytes per pixel, so pixel (x, y) starts at (y × 4 + x) × 3.
      const std::uint8_t* pixel = image.pixels.data() + (y * 4 + x) * 3;
      EXPECT_EQ(pixel[0], tall.bytes[y]);
      EXPECT_EQ(pixel[1], 128);
      EXPECT_EQ(pixel[2], wide.bytes[x]);
    }
  }

  const png::Image defaults = decoded(*bake_charm_orm_map({1, 1, {255}}, {1, 1, {0}}, {1, 1, {255}}));
  EXPECT_EQ(defaults.pixels, (std::vector<std::uint8_t>{255, 255, 0}));

  // 4097 × 4096 = 16,781,312 bytes is refused with the ORM size message.
  const ChannelMap too_large{4097, 4096, std::vector<std::uint8_t>(4097u * 4096u)};
  EXPECT_EQ(bake_charm_orm_map(too_large, constant, constant).error(), "Charm ORM is too large");
}

TEST(CharmOrmTest, RoughnessAdjustmentFollowsTheTintMask) {
  struct Case {
    const char* name;
    double brightness;
    double contrast;
    std::optional<ChannelMap> mask;
    std::vector<std::uint8_t> out;
  };
  // With contrast 0.5 and brightness 1 the bytes move halfway toward the midpoint 127.5: 0 to
  // 63.75, so 64, and 255 to 191.25, so 191. The mask blends per pixel: 0 keeps each byte even at
  // brightness 3, 255 applies the full change, and the 2-pixel mask spans the 4-pixel map with its
  // second byte over the last two, so 128 moves 200 about half way toward 164, to 182.
  const std::vector<Case> cases = {
      {"neutral", 1.0, 1.0, std::nullopt, {0, 100, 200, 255}},
      {"contrast half", 1.0, 0.5, std::nullopt, {64, 114, 164, 191}},
      {"mask 0 keeps every byte", 3.0, 0.1, ChannelMap{1, 1, {0}}, {0, 100, 200, 255}},
      {"mask 255 applies it whole", 1.0, 0.5, ChannelMap{1, 1, {255}}, {64, 114, 164, 191}},
      {"mask 128 on the second half", 1.0, 0.5, ChannelMap{2, 1, {0, 128}}, {0, 100, 182, 223}},
  };
  for (const Case& c : cases) {
    ChannelMap roughness{4, 1, {0, 100, 200, 255}};
    // A null mask adjusts the whole map.
    adjust_roughness(roughness, c.brightness, c.contrast, c.mask ? &*c.mask : nullptr);
    EXPECT_EQ(roughness.bytes, c.out) << c.name;
  }
}

// A charm template as the decompiler exports it: one material, a 10-byte buffer, two textures.
json template_tree() {
  // Two images share the 10-byte buffer through views of 4 and 6 bytes, and the material's
  // extras.vmat.Name is the path the override inspects before accepting the file.
  return json::parse(R"({
    "asset": {"version": "2.0"},
    "buffers": [{"byteLength": 10}],
    "bufferViews": [{"buffer": 0, "byteLength": 4, "byteOffset": 0}, {"buffer": 0, "byteLength": 6, "byteOffset": 4}],
    "images": [{"bufferView": 0, "mimeType": "image/png"}, {"bufferView": 1, "mimeType": "image/png"}],
    "textures": [{"source": 0}, {"source": 1}],
    "materials": [{"name": "keychain_template",
                   "extras": {"vmat": {"Name": "workshop/keychains/templates/keychain_template.vmat"}}}]
  })");
}

// The default binary chunk is 10 bytes, matching the template's declared buffer length.
std::string glb_with(const json& tree, std::string_view bin = "0123456789") {
  return testing::glb_of(tree.dump(), bin);
}

// Indices 0, 1 and 2 point into the baked texture list; the override shifts them past the
// template's own textures, so with two existing they become 2, 3 and 4.
json baked_material() {
  return json::parse(R"({"name": "x", "normalTexture": {"index": 1}, "occlusionTexture": {"index": 2},
    "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "metallicRoughnessTexture": {"index": 2}}})");
}

// Payloads of 5, 2 and 3 bytes make the alignment padding visible in the offsets.
std::vector<BakedTexture> three_textures() { return {{"baseColor", "AAAAA"}, {"normal", "BB"}, {"orm", "CCC"}}; }

TEST(CharmOverrideTest, TheBakedMaterialAndImagesJoinTheTemplatesOwn) {
  auto bytes = override_charm_glb_bytes(glb_with(template_tree()), baked_material(), three_textures());
  ASSERT_TRUE(bytes) << bytes.error();
  json tree;
  auto bin = parse_glb_bytes(*bytes, tree);
  ASSERT_TRUE(bin);
  const json& material = tree["materials"][0];
  EXPECT_EQ(material["pbrMetallicRoughness"]["baseColorTexture"]["index"], 2);
  EXPECT_EQ(material["normalTexture"]["index"], 3);
  EXPECT_EQ(material["pbrMetallicRoughness"]["metallicRoughnessTexture"]["index"], 4);
  // Occlusion and metallicRoughness both pointed at baked index 2, so both land on texture 4.
  EXPECT_EQ(material["occlusionTexture"]["index"], 4);
  // One sampler is added and each new texture uses it; each new image takes its name from its
  // BakedTexture and gets its own buffer view.
  EXPECT_EQ(tree["samplers"],
            json::parse(R"([{"magFilter": 9729, "minFilter": 9987, "wrapS": 10497, "wrapT": 10497}])"));
  EXPECT_EQ(tree["textures"][2], (json{{"sampler", 0}, {"source", 2}}));
  EXPECT_EQ(tree["images"][4], (json{{"bufferView", 4}, {"mimeType", "image/png"}, {"name", "orm"}}));
  // The 10-byte buffer is padded to 12 before the first image; buffer 0 ends at the last image.
  EXPECT_EQ(tree["bufferViews"][2], (json{{"buffer", 0}, {"byteLength", 5}, {"byteOffset", 12}}));
  // Each image starts on a multiple of 4: 12 + 5 = 17 rounds up to 20 and 20 + 2 = 22 to 24, while
  // the binary chunk is padded from 27 to 28.
  EXPECT_EQ(tree["bufferViews"][3], (json{{"buffer", 0}, {"byteLength", 2}, {"byteOffset", 20}}));
  EXPECT_EQ(tree["bufferViews"][4], (json{{"buffer", 0}, {"byteLength", 3}, {"byteOffset", 24}}));
  EXPECT_EQ(tree["buffers"][0]["byteLength"], 27);
  EXPECT_EQ(bin->size(), 28u);
  // The template's own bytes stay in place and the two padding bytes are zeros.
  EXPECT_EQ(bin->substr(0, 12), std::string("0123456789\0\0", 12));
  EXPECT_EQ(bin->substr(12, 5), "AAAAA");
}

TEST(CharmOverrideTest, ATemplateWithoutArraysGainsThem) {
  json tree = template_tree();
  // Without textures, images, samplers and bufferViews the arrays are created, so baked index 0
  // stays 0.
  for (const char* key : {"textures", "images", "samplers", "bufferViews"}) tree.erase(key);
  auto bytes = override_charm_glb_bytes(glb_with(tree), baked_material(), three_textures());
  ASSERT_TRUE(bytes) << bytes.error();
  json out;
  ASSERT_TRUE(parse_glb_bytes(*bytes, out));
  EXPECT_EQ(out["samplers"].size(), 1u);
  EXPECT_EQ(out["textures"][0], (json{{"sampler", 0}, {"source", 0}}));
  EXPECT_EQ(out["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"], 0);
}

TEST(CharmOverrideTest, RefusalsLeaveTheFileAsItWas) {
  // Each refused file is written at the same path and read back afterwards to show the override
  // wrote nothing.
  const auto with_name = [](std::string name) {
    json tree = template_tree();
    tree["materials"][0]["extras"]["vmat"]["Name"] = std::move(name);
    return tree;
  };
  json two = template_tree();
  two["materials"].push_back(two["materials"][0]);
  json none = template_tree();
  none.erase("materials");
  json empty = template_tree();
  empty["materials"] = json::array();
  json no_buffers = template_tree();
  no_buffers.erase("buffers");
  json empty_buffers = template_tree();
  empty_buffers["buffers"] = json::array();
  // The material name must begin with workshop/keychains/templates/ including the slash, so the
  // 28-byte name without it is refused like another model's material, and exactly one material is
  // required.
  const std::string single = "material override requires a single workshop charm template";
  struct Case {
    const char* name;
    std::string file;
    std::string error;
  };
  // A missing materials array and an empty one give different messages, while missing and empty
  // buffers share one; four bytes are shorter than the 12-byte GLB header.
  const std::vector<Case> cases = {
      {"no materials", glb_with(none), "missing template materials"},
      {"empty materials", glb_with(empty), single},
      {"two materials", glb_with(two), single},
      {"28-byte name", glb_with(with_name("workshop/keychains/templates")), single},
      {"another model's material", glb_with(with_name("materials/models/body.vmat")), single},
      {"no buffers", glb_with(no_buffers), "missing GLB buffer"},
      {"empty buffers", glb_with(empty_buffers), "missing GLB buffer"},
      {"damaged", "glTF", "invalid GLB header"},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    const fs::path path = dir.path() / "charm.glb";
    testing::write_file(path, c.file);
    const auto refused = override_charm_glb_materials(path, baked_material(), three_textures());
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), c.error) << c.name;
    // The last check passes an empty texture list, so only the name decides acceptance there.
    EXPECT_EQ(testing::read_file(path), c.file) << c.name;
  }
  // The shortest accepted name is the prefix itself, 29 bytes.
  EXPECT_TRUE(override_charm_glb_bytes(glb_with(with_name("workshop/keychains/templates/")), baked_material(), {}));
}

TEST(PropMaterialTest, NamesAndParameterGroupsFollowTheKeysForm) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"models/a/keychain_x.vmat_c", "keychain_x"},
      {"models\\a\\keychain_y.vmat", "keychain_y"},
      {"keychain_z", "keychain_z"},
      {"a/b.c.vmat_c", "b.c"},
      {"a/", "community_charm"},
      {"", "community_charm"},
  };
  for (const auto& [path, name] : names) EXPECT_EQ(baked_material_name(path), name) << path;

  const MaterialParams params = {
      {"g_vTint", "[1.000000 0.500000 0.250000 0.000000]"},
      {"g_vBad", "[1 x]"},
      {"g_vBare", "1 2"},
      {"g_vEmpty", "[]"},
      {"g_tColor", "materials/x.vtex"},
      {"g_fBrightness", "1.1"},
      {"g_fNan", "nan"},
      {"g_fHuge", "1e999"},
      {"g_fWord", "bright"},
      {"F_ENABLE", "1"},
      {"F_", "3"},
      {"g_bFlag", "-2"},
      {"g_nCount", "1.5"},
      {"g_", "x"},
      {"shader", "csgo_charm.vfx"},
      {"TextureColor1", "a.vtex"},
  };
  // Keys are grouped by prefix: g_v vectors, g_t textures, g_f floats, F_ and g_b integers; values
  // failing their grammar (g_vBad, g_vBare, g_fWord, g_nCount) and keys outside every group, such
  // as g_ or shader, are left out. NaN and infinity are kept as floats, which nlohmann::json dumps
  // as null, and the groups print sorted because json objects order their keys.
  const json groups = vmat_parameter_groups(params);
  EXPECT_EQ(groups.dump(),
            R"({"FloatParams":{"g_fBrightness":1.1,"g_fHuge":null,"g_fNan":null},)"
            R"("IntParams":{"F_":3,"F_ENABLE":1,"g_bFlag":-2},"TextureParams":{"g_tColor":"materials/x.vtex"},)"
            R"("VectorParams":{"g_vEmpty":[],"g_vTint":[1.0,0.5,0.25,0.0]}})");
}

// A work folder as the decompiler leaves it: the material text beside its texture files.
struct CharmFolder {
  // The temporary folder lives as long as the fixture, so each case gets a fresh folder.
  testing::TempDir dir;
  fs::path text() const { return dir.path() / "material.vmat"; }
  fs::path glb() const { return dir.path() / "model.glb"; }
  // Wraps lines, each ending in a line feed, in a Layer0 block and writes a 2 × 1 RGB colour map,
  // a 1 × 1 normal map and the template GLB beside it.
  void write(const std::string& lines) const {
    testing::write_file(text(), "Layer0\n{\n" + lines + "}\n");
    testing::write_file(dir.path() / "color.png", png_of(2, 1, 3, {200, 100, 50, 128, 128, 128}));
    testing::write_file(dir.path() / "normal.png", png_of(1, 1, 3, {128, 128, 255}));
    testing::write_file(glb(), glb_with(template_tree()));
  }
};

TEST(PropMaterialTest, AdjustmentsOffEmbedTheColourFileAsItIs) {
  // With the switch absent, 0, a word or inf, adjustments stay off, so the colour file is embedded
  // byte for byte and g_fBrightness 2 has no effect.
  for (const std::string switch_line : {"", "\"F_ENABLE_ADJUSTMENTS\" \"0\"\n", "\"F_ENABLE_ADJUSTMENTS\" \"on\"\n",
                                        "\"F_ENABLE_ADJUSTMENTS\" \"inf\"\n"}) {
    CharmFolder folder;
    folder.write(switch_line + "\"TextureColor1\" \"m/color.vtex\"\n\"TextureNormal\" \"m/normal.vtex\"\n" +
                 "\"g_fBrightness\" \"2\"\n\"shader\" \"csgo_charm.vfx\"\n");
    // The vmat_c path names the material and becomes extras.vmat.Name without its _c.
    ASSERT_TRUE(bake_prop_material(folder.text(), "models/k/keychain_k.vmat_c", folder.glb())) << switch_line;
    json tree;
    const std::string bytes = testing::read_file(folder.glb());
    auto bin = parse_glb_bytes(bytes, tree);
    ASSERT_TRUE(bin);
    const json& material = tree["materials"][0];
    EXPECT_EQ(material["extras"]["velmoraStaticAdjustmentsBaked"], false) << switch_line;
    EXPECT_EQ(material["name"], "keychain_k");
    EXPECT_EQ(material["extras"]["vmat"]["Name"], "models/k/keychain_k.vmat");
    // Image 2 is the first baked texture after the template's two, the colour map; image 4 is the
    // ORM map.
    const json& view = tree["bufferViews"][tree["images"][2]["bufferView"].get<std::size_t>()];
    EXPECT_EQ(bin->substr(view["byteOffset"], view["byteLength"]), testing::read_file(folder.dir.path() / "color.png"));
    // No roughness, metalness or occlusion: the defaults 255, 0, 255 as occlusion, roughness, metalness.
    const json& orm = tree["bufferViews"][tree["images"][4]["bufferView"].get<std::size_t>()];
    EXPECT_EQ(decoded(bin->substr(orm["byteOffset"], orm["byteLength"])).pixels,
              (std::vector<std::uint8_t>{255, 255, 0}));
  }
}

TEST(PropMaterialTest, AdjustmentsOnReencodeTheColourMap) {
  CharmFolder folder;
  folder.write(
      "\"F_ENABLE_ADJUSTMENTS\" \"1\"\n\"TextureColor1\" \"m/color.vtex\"\n\"TextureNormal\" \"m/normal.vtex\"\n"
      "\"TextureRoughness1\" \"[0.5]\"\n\"g_fTextureRoughnessContrast\" \"0\"\n\"g_fTextureRoughnessBrightness\" "
      "\"0.5\"\n");
  // Roughness [0.5] gives the constant byte 128; the colour map is decoded, adjusted and
  // re-encoded as RGBA, so blue 50 becomes 51 and alpha 255 is added.
  ASSERT_TRUE(bake_prop_material(folder.text(), "k.vmat_c", folder.glb()));
  json tree;
  const std::string bytes = testing::read_file(folder.glb());
  auto bin = parse_glb_bytes(bytes, tree);
  ASSERT_TRUE(bin);
  EXPECT_EQ(tree["materials"][0]["extras"]["velmoraStaticAdjustmentsBaked"], true);
  // operator[] on the non-const tree yields null for a missing key, so this checks that no
  // ShaderName was written.
  EXPECT_EQ(tree["materials"][0]["extras"]["vmat"]["ShaderName"], nullptr);
  const json& color = tree["bufferViews"][tree["images"][2]["bufferView"].get<std::size_t>()];
  EXPECT_EQ(decoded(bin->substr(color["byteOffset"], color["byteLength"])).pixels,
            (std::vector<std::uint8_t>{200, 100, 51, 255, 128, 128, 128, 255}));
  // Roughness 128 with contrast 0 and brightness 0.5: 0.25 of 255.
  const json& orm = tree["bufferViews"][tree["images"][4]["bufferView"].get<std::size_t>()];
  EXPECT_EQ(decoded(bin->substr(orm["byteOffset"], orm["byteLength"])).pixels, (std::vector<std::uint8_t>{255, 64, 0}));
}

TEST(PropMaterialTest, AFailedBakeLeavesTheModelUntouched) {
  struct Case {
    const char* name;
    std::string lines;
    std::string error;
  };
  // Colour and normal keys are required, a roughness texture must resolve, and with adjustments on
  // the colour file must decode; here it is the material text, a regular file that is not a PNG.
  const std::vector<Case> cases = {
      {"no colour", "\"TextureNormal\" \"normal.png\"\n", "Charm material has no TextureColor1"},
      {"no normal", "\"TextureColor1\" \"color.png\"\n", "Charm material has no TextureNormal"},
      {"bad roughness",
       "\"TextureColor1\" \"color.png\"\n\"TextureNormal\" \"normal.png\"\n\"TextureRoughness1\" \"gone.vtex\"\n",
       "Charm texture is missing: TextureRoughness1 (gone.vtex)"},
      {"colour map not a PNG",
       "\"F_ENABLE_ADJUSTMENTS\" \"1\"\n\"TextureColor1\" \"material.vmat\"\n\"TextureNormal\" \"normal.png\"\n",
       "Not a PNG file"},
  };
  for (const Case& c : cases) {
    CharmFolder folder;
    folder.write(c.lines);
    // Read before baking so any partial write would show as a difference.
    const std::string before = testing::read_file(folder.glb());
    const auto refused = bake_prop_material(folder.text(), "k.vmat_c", folder.glb());
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), c.error) << c.name;
    EXPECT_EQ(testing::read_file(folder.glb()), before) << c.name;
  }
}

}  // namespace
}  // namespace velmora::glb
