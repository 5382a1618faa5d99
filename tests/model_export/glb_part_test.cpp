/*
 * Checks check_export_glb, which takes the bytes of one exported GLB part and answers either its
 * parsed document and binary chunk or one of the texts invalid_glb_text, unsupported_texture_text
 * or missing_animation_text. Most tests build a part with glb_bytes from a JSON document and a
 * binary chunk, change one field, and compare the single string that outcome reduces the answer
 * to. The cases cover the container header and chunks, buffers and meshes, embedded images and
 * their views, accessor ranges, the size limit and the animation requirement. The last test feeds
 * the checked parts on to detect_embedded_image.
 */
#include "model_export/glb_part.h"

#include <gtest/gtest.h>

#include "export_glb.h"

namespace velmora::model_export {
namespace {

using testing::glb_bytes;
using testing::minimal_document;

// Folds the answer into one comparable string, "ok" when the part passes and the error text
// otherwise, so each table row needs only one expected value.
std::string outcome(const std::string& bytes, bool animated = false) {
  auto parts = check_export_glb(bytes, animated);
  return parts ? "ok" : parts.error();
}

// A document with one image of the given type over the given bytes.
std::string image_glb(const std::string& mime, const std::string& image, nlohmann::json view = {}) {
  nlohmann::json doc = minimal_document(image.size());
  // With no view given, the image's view starts at byte 0 of buffer 0 and spans exactly the image,
  // which is the whole binary chunk.
  if (view.is_null()) view = {{"buffer", 0}, {"byteLength", image.size()}};
  doc["bufferViews"] = {view};
  doc["images"] = {{{"bufferView", 0}, {"mimeType", mime}}};
  return glb_bytes(doc.dump(), image);
}

// Each row changes one thing in an otherwise valid part; of the altered rows, only blanks after
// the JSON and an images value that is not an array still pass.
TEST(ExportGlbCheck, ContainerCases) {
  const std::string good = testing::minimal_glb();
  std::string short_length = good;
  // Byte 8 starts the header's little-endian total-length field, so lowering it declares a length
  // one byte shorter than the file.
  short_length[8] = static_cast<char>(short_length[8] - 1);
  std::string version_one = good;
  // Byte 4 starts the version field; writing 1 there declares version 1.
  version_one[4] = 1;
  std::string bin_type = good;
  // The minimal binary chunk holds 8 bytes, so the byte just before them is the last byte of that
  // chunk's type.
  bin_type[bin_type.size() - 8 - 1] = 'X';  // "BIN\0" -> "BINX"
  // Sizes the cut in the no-binary-chunk row: 20 + json.size() keeps the 12-byte file header, the
  // 8-byte JSON chunk header and the JSON text, and drops what follows.
  const std::string json = minimal_document(8).dump();
  // The row "JSON chunk beyond the end" keeps 22 bytes, the 12-byte header, the 8-byte chunk
  // header and two bytes of JSON, so the chunk's declared length runs past the end.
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
  // The byteLength written as 8.0 is refused even though it equals 8, so the reader requires an
  // integer in the JSON itself, not just an integral value.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.bytes), c.result) << c.name;
}

// A part checked as animated needs one animation with at least one channel; the channel's contents
// are not examined, since an empty object passes. Without the flag, no animations are needed.
TEST(ExportGlbCheck, AnimationRequiredNeedsAChannel) {
  // A null argument leaves the animations key out entirely, so the first case tests its absence,
  // not an empty list.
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

// Failures here answer unsupported_texture_text rather than invalid_glb_text. An image passes only
// when its declared type fits its bytes and its view lies wholly inside the one binary chunk.
TEST(ExportGlbCheck, EmbeddedImages) {
  const std::string png = testing::png_signature + "rest";
  const std::string webp = std::string("RIFF\0\0\0\0WEBP", 12);
  const std::string ktx2 = std::string("\xABKTX 20\xBB\r\n\x1a\n", 12) + "x";
  // "beyond the chunk": byteOffset 1 plus png.size() ends one byte past the chunk. "offset
  // overflows": 2^64 - 1 plus a length of 2 wraps to 1 in 64-bit arithmetic, and the part must
  // still be refused. A byteLength of 16.0 is refused as not an integer.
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

  // An image that names both a uri and a bufferView is refused even though its view and bytes are
  // valid.
  nlohmann::json doc = minimal_document(png.size());
  doc["images"] = {{{"uri", "a.png"}, {"bufferView", 0}, {"mimeType", "image/png"}}};
  doc["bufferViews"] = {{{"buffer", 0}, {"byteLength", png.size()}}};
  EXPECT_EQ(outcome(glb_bytes(doc.dump(), png)), unsupported_texture_text);
}

// A part whose accessors read the given views of a 16-byte buffer.
std::string accessor_glb(nlohmann::json views, nlohmann::json accessors) {
  // The binary chunk is 16 zero bytes; these tests depend only on offsets and lengths, not on
  // contents.
  nlohmann::json doc = minimal_document(16);
  doc["bufferViews"] = std::move(views);
  doc["accessors"] = std::move(accessors);
  return glb_bytes(doc.dump(), std::string(16, '\0'));
}

// Every failure here answers invalid_glb_text, unlike the image failures, which answer
// unsupported_texture_text.
TEST(ExportGlbCheck, AccessorsAndViewsReadInsideTheBuffer) {
  const nlohmann::json view = {{"buffer", 0}, {"byteOffset", 4}, {"byteLength", 12}};
  // Builds an index accessor over view 0, which covers buffer bytes 4 to 15; update lets extra
  // keys replace or add fields.
  const auto indices = [](nlohmann::json count, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json accessor = {{"bufferView", 0}, {"componentType", 5123}, {"count", count}, {"type", "SCALAR"}};
    accessor.update(extra);
    return accessor;
  };
  // Has no bufferView of its own, so its count of 1000 elements is never measured against the
  // 16-byte buffer; only the sparse index at byteOffset 8 and the values at the view's start are
  // read.
  const nlohmann::json sparse_only = {{"componentType", 5126},
                                      {"count", 1000},
                                      {"type", "VEC3"},
                                      {"sparse",
                                       {{"count", 1},
                                        {"indices", {{"bufferView", 0}, {"byteOffset", 8}, {"componentType", 5121}}},
                                        {"values", {{"bufferView", 0}}}}}};
  nlohmann::json sparse_past = sparse_only;
  // Starting the values 4 bytes into the 12-byte view makes them run past its end, while offset 0
  // fits.
  sparse_past["sparse"]["values"]["byteOffset"] = 4;
  // The first two rows start 6 bytes into the 12-byte view, so three two-byte elements end exactly
  // at byte 12 and a fourth runs past. With byteStride 4 over an 8-byte view, the third element
  // starts at byte 8, the view's end. A stride of 2^63 times the two steps to the third element is
  // 2^64, which wraps to 0 in 64 bits. Three byte columns padded to four bytes each need 12 bytes,
  // one more than the view.
  const struct {
    const char* name;
    std::string bytes;
    std::string result;
  } cases[] = {
      {"the view's last bytes", accessor_glb({view}, {indices(3, {{"byteOffset", 6}})}), "ok"},
      {"one element past the view", accessor_glb({view}, {indices(4, {{"byteOffset", 6}})}), invalid_glb_text},
      {"count 2147483648", accessor_glb({view}, {indices(2147483648u)}), invalid_glb_text},
      {"count past every size", accessor_glb({view}, {indices(18446744073709551615ull)}), invalid_glb_text},
      {"no such view", accessor_glb({view}, {indices(1, {{"bufferView", 1}})}), invalid_glb_text},
      {"a stride wider than the elements",
       accessor_glb({{{"buffer", 0}, {"byteLength", 8}, {"byteStride", 4}}}, {indices(3)}), invalid_glb_text},
      {"a stride that wraps around",
       accessor_glb({{{"buffer", 0}, {"byteLength", 8}, {"byteStride", 9223372036854775808ull}}}, {indices(3)}),
       invalid_glb_text},
      {"byte matrix columns padded to four bytes",
       accessor_glb({{{"buffer", 0}, {"byteLength", 11}}},
                    {{{"bufferView", 0}, {"componentType", 5121}, {"count", 1}, {"type", "MAT3"}}}),
       invalid_glb_text},
      {"an unknown component type", accessor_glb({view}, {indices(1, {{"componentType", 5124}})}), invalid_glb_text},
      {"a view past the buffer", accessor_glb({{{"buffer", 0}, {"byteOffset", 8}, {"byteLength", 9}}}, {}),
       invalid_glb_text},
      {"a view of another buffer", accessor_glb({{{"buffer", 1}, {"byteLength", 4}}}, {}), invalid_glb_text},
      {"sparse values without a view of their own", accessor_glb({view}, {sparse_only}), "ok"},
      {"sparse values past the view", accessor_glb({view}, {sparse_past}), invalid_glb_text},
  };
  // In the remaining rows, a view at offset 8 with length 9 ends at byte 17 of a 16-byte buffer,
  // and a view naming buffer 1 points to a buffer that is not there.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.bytes), c.result) << c.name;
}

// The limit counts the whole GLB file: exactly max_export_part_size bytes pass, and one byte more
// is refused.
TEST(ExportGlbCheck, SizeLimitIsInclusive) {
  std::string exact = glb_bytes(minimal_document(0).dump(), "");
  // The file with an empty binary chunk gives the fixed overhead, so filling the chunk with the
  // remaining bytes lands on the limit; the ASSERT below catches any padding that would change
  // that sum.
  const std::size_t binary = max_export_part_size - exact.size();
  exact = glb_bytes(minimal_document(0).dump(), std::string(binary, '\0'));
  ASSERT_EQ(exact.size(), max_export_part_size);
  EXPECT_EQ(outcome(exact), "ok");
  std::string over = glb_bytes(minimal_document(0).dump(), std::string(binary + 1, '\0'));
  EXPECT_EQ(outcome(over), invalid_glb_text);
}

// The answer's binary chunk is a view into the input, not a copy: it ends exactly where the input
// string ends, so the input must outlive the answer.
TEST(ExportGlbCheck, AnswersTheBinaryChunkInPlace) {
  const std::string bytes = testing::two_image_glb();
  auto parts = check_export_glb(bytes, false);
  ASSERT_TRUE(parts) << parts.error();
  EXPECT_EQ(parts->binary.data() + parts->binary.size(), bytes.data() + bytes.size());
  // Image 1 is the second image; detect_embedded_image reads it through its view and answers its
  // bytes and a file extension.
  auto image = detect_embedded_image(parts->document, parts->document["images"][1], parts->binary);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->extension, "png");
  // Skips the first 8 bytes, the png_signature prefix, to compare the image's own content.
  EXPECT_EQ(image->bytes.substr(8), "second..");
}

}  // namespace
}  // namespace velmora::model_export
