#include "model_export/glb_part.h"

#include <gtest/gtest.h>

#include "export_glb.h"

namespace velmora::model_export {
namespace {

using testing::glb_bytes;
using testing::minimal_document;

std::string outcome(const std::string& bytes, bool animated = false) {
  auto parts = check_export_glb(bytes, animated);
  return parts ? "ok" : parts.error();
}

// A document with one image of the given type over the given bytes.
std::string image_glb(const std::string& mime, const std::string& image, nlohmann::json view = {}) {
  nlohmann::json doc = minimal_document(image.size());
  if (view.is_null()) view = {{"buffer", 0}, {"byteLength", image.size()}};
  doc["bufferViews"] = {view};
  doc["images"] = {{{"bufferView", 0}, {"mimeType", mime}}};
  return glb_bytes(doc.dump(), image);
}

TEST(ExportGlbCheck, ContainerCases) {
  const std::string good = testing::minimal_glb();
  std::string short_length = good;
  short_length[8] = static_cast<char>(short_length[8] - 1);
  std::string version_one = good;
  version_one[4] = 1;
  std::string bin_type = good;
  bin_type[bin_type.size() - 8 - 1] = 'X';  // "BIN\0" -> "BINX"
  const std::string json = minimal_document(8).dump();
  const struct {
    const char* name;
    std::string bytes;
    std::string result;
  } cases[] = {
      {"minimal", good, "ok"},
      {"length field one short", short_length, invalid_glb_text},
      {"extra bytes after the binary chunk", good + "x", invalid_glb_text},
      {"version 1", version_one, invalid_glb_text},
      {"binary chunk type", bin_type, invalid_glb_text},
      {"three bytes", "glT", invalid_glb_text},
      {"no binary chunk", good.substr(0, 20 + json.size()), invalid_glb_text},
      {"JSON chunk beyond the end", glb_bytes(json, "").substr(0, 22), invalid_glb_text},
      {"not JSON", glb_bytes("{\"buffers\":", std::string(8, '\0')), invalid_glb_text},
      {"trailing blanks after the JSON", glb_bytes(json + "   ", std::string(8, '\0')), "ok"},
      {"buffer with a uri",
       glb_bytes(R"({"buffers":[{"byteLength":8,"uri":"a.bin"}],"meshes":[{}]})", std::string(8, '\0')),
       invalid_glb_text},
      {"byteLength over the chunk", glb_bytes(minimal_document(9).dump(), std::string(8, '\0')), invalid_glb_text},
      {"byteLength as 8.0", glb_bytes(R"({"buffers":[{"byteLength":8.0}],"meshes":[{}]})", std::string(8, '\0')),
       invalid_glb_text},
      {"two buffers", glb_bytes(R"({"buffers":[{"byteLength":1},{"byteLength":1}],"meshes":[{}]})", "ab"),
       invalid_glb_text},
      {"no meshes", glb_bytes(R"({"buffers":[{"byteLength":0}],"meshes":[]})", ""), invalid_glb_text},
      {"document is an array", glb_bytes("[]", ""), invalid_glb_text},
      {"images not an array", glb_bytes(R"({"buffers":[{"byteLength":0}],"meshes":[{}],"images":5})", ""), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.bytes), c.result) << c.name;
}

TEST(ExportGlbCheck, AnimationRequiredNeedsAChannel) {
  auto with = [](nlohmann::json animations) {
    nlohmann::json doc = minimal_document(0);
    if (!animations.is_null()) doc["animations"] = animations;
    return glb_bytes(doc.dump(), "");
  };
  EXPECT_EQ(outcome(with(nullptr), true), missing_animation_text);
  EXPECT_EQ(outcome(with(nlohmann::json::parse(R"([{"channels":[]}])")), true), missing_animation_text);
  EXPECT_EQ(outcome(with(nlohmann::json::parse(R"([{"channels":[{}]}])")), true), "ok");
  EXPECT_EQ(outcome(with(nullptr), false), "ok");
}

TEST(ExportGlbCheck, EmbeddedImages) {
  const std::string png = testing::png_signature + "rest";
  const std::string webp = std::string("RIFF\0\0\0\0WEBP", 12);
  const std::string ktx2 = std::string("\xABKTX 20\xBB\r\n\x1a\n", 12) + "x";
  const struct {
    const char* name;
    std::string bytes;
    std::string result;
  } cases[] = {
      {"png", image_glb("image/png", png), "ok"},
      {"jpeg", image_glb("image/jpeg", "\xFF\xD8\xFFxx"), "ok"},
      {"webp on its tag alone", image_glb("image/webp", webp), "ok"},
      {"ktx2", image_glb("image/ktx2", ktx2), "ok"},
      {"jpeg declared, png bytes", image_glb("image/jpeg", png), unsupported_texture_text},
      {"gif", image_glb("image/gif", "GIF89a"), unsupported_texture_text},
      {"view without byteOffset starts at 0", image_glb("image/png", png, {{"buffer", 0}, {"byteLength", png.size()}}),
       "ok"},
      {"byteLength 16.0", image_glb("image/png", png, {{"buffer", 0}, {"byteLength", 16.0}}), unsupported_texture_text},
      {"beyond the chunk", image_glb("image/png", png, {{"buffer", 0}, {"byteOffset", 1}, {"byteLength", png.size()}}),
       unsupported_texture_text},
      {"offset overflows",
       image_glb("image/png", png, {{"buffer", 0}, {"byteOffset", 18446744073709551615ull}, {"byteLength", 2}}),
       unsupported_texture_text},
      {"other buffer", image_glb("image/png", png, {{"buffer", 1}, {"byteLength", png.size()}}),
       unsupported_texture_text},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.bytes), c.result) << c.name;

  nlohmann::json doc = minimal_document(png.size());
  doc["images"] = {{{"uri", "a.png"}, {"bufferView", 0}, {"mimeType", "image/png"}}};
  doc["bufferViews"] = {{{"buffer", 0}, {"byteLength", png.size()}}};
  EXPECT_EQ(outcome(glb_bytes(doc.dump(), png)), unsupported_texture_text);
}

TEST(ExportGlbCheck, SizeLimitIsInclusive) {
  std::string exact = glb_bytes(minimal_document(0).dump(), "");
  const std::size_t binary = max_export_part_size - exact.size();
  exact = glb_bytes(minimal_document(0).dump(), std::string(binary, '\0'));
  ASSERT_EQ(exact.size(), max_export_part_size);
  EXPECT_EQ(outcome(exact), "ok");
  std::string over = glb_bytes(minimal_document(0).dump(), std::string(binary + 1, '\0'));
  EXPECT_EQ(outcome(over), invalid_glb_text);
}

TEST(ExportGlbCheck, AnswersTheBinaryChunkInPlace) {
  const std::string bytes = testing::two_image_glb();
  auto parts = check_export_glb(bytes, false);
  ASSERT_TRUE(parts) << parts.error();
  EXPECT_EQ(parts->binary.data() + parts->binary.size(), bytes.data() + bytes.size());
  auto image = detect_embedded_image(parts->document, parts->document["images"][1], parts->binary);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->extension, "png");
  EXPECT_EQ(image->bytes.substr(8), "second..");
}

}  // namespace
}  // namespace velmora::model_export
