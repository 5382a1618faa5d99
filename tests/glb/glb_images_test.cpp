// Packing a raw GLB's image files into its buffer, material variants, and the folder boundary.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "glb/glb_bytes.h"
#include "glb/glb_images.h"
#include "glb_fixtures.h"
#include "records/json.h"
#include "support/test_files.h"

namespace velmora::glb {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::chunk;
using testing::glb_file;
using testing::glb_of;
using testing::kBin;
using testing::kJson;
using testing::read_file;
using testing::TempDir;
using testing::u32_at;
using testing::write_file;

// 1x1 PNG (a real one, so the validator can read the embedded image).
const std::string kPng = std::string(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08"
    "\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f"
    "\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

// A textured triangle; its images are the caller's. Positions and texture coordinates take 60 bytes.
json triangle_document(json images, std::uint64_t byte_length) {
  // Positions are three VEC3 floats, 36 bytes at offset 0, and texture coordinates are three VEC2
  // floats, 24 bytes at 36, so both fit in 60 bytes. byte_length becomes the single buffer's
  // length. Materials 0 and 1 use textures 0 and 1, whose sources are images 0 and 1, and the one
  // primitive uses material 0.
  return {
      {"asset", {{"version", "2.0"}}},
      {"buffers", {{{"byteLength", byte_length}}}},
      {"bufferViews",
       {{{"buffer", 0}, {"byteLength", 36}, {"byteOffset", 0}},
        {{"buffer", 0}, {"byteLength", 24}, {"byteOffset", 36}}}},
      {"accessors",
       {{{"bufferView", 0},
         {"componentType", 5126},
         {"count", 3},
         {"type", "VEC3"},
         {"min", {0, 0, 0}},
         {"max", {1, 1, 0}}},
        {{"bufferView", 1}, {"componentType", 5126}, {"count", 3}, {"type", "VEC2"}}}},
      {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 1}}}, {"material", 0}}}}}}},
      {"materials",
       {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}},
        {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 1}}}}}}}},
      {"textures", {{{"source", 0}}, {{"source", 1}}}},
      {"images", std::move(images)},
      {"nodes", {{{"mesh", 0}}}},
      {"scenes", {{{"nodes", {0}}}}},
      {"scene", 0},
  };
}

std::string triangle_bin() {
  // Fifteen floats, 60 bytes in host order: nine position components for the corners (0,0,0),
  // (1,0,0) and (0,1,0), then six texture coordinates (0,0), (1,0) and (0,1).
  const float data[15] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
  return std::string(reinterpret_cast<const char*>(data), sizeof data);
}

// The parsed JSON and the binary chunk of a written output file.
struct Embedded {
  json tree;
  std::string bin;
};

// On a parse failure the test is marked failed and bin stays empty; otherwise the chunk is copied
// into the result.
Embedded read_output(const fs::path& path) {
  Embedded out;
  const std::string bytes = read_file(path);
  auto bin = parse_glb_bytes(bytes, out.tree);
  EXPECT_TRUE(bin) << bin.error();
  if (bin) out.bin = std::string(*bin);
  return out;
}

// Each test gets a fresh temporary directory. The raw GLB and its images live in model-raw, the
// packed output is written beside that folder as model.glb, and image uris are resolved inside
// model-raw.
class EmbedTest : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_.path() / "model-raw"; }
  fs::path raw() const { return folder() / "raw.glb"; }
  fs::path out() const { return dir_.path() / "model.glb"; }
  void write_raw(const json& tree, const std::string& bin) {
    // glb_of pads the JSON with spaces and the binary chunk with zeros to multiples of 4.
    write_file(raw(), glb_of(records::write_json(tree), bin));
  }

  TempDir dir_;
};

TEST_F(EmbedTest, PacksImagesBesideTheGlbAndKeepsEverythingElse) {
  write_file(folder() / "textures" / "a.png", kPng);
  write_file(folder() / "b.jpeg", "jpeg-bytes");
  json images = {{{"uri", "textures/a.png"}, {"name", "albedo"}},
                 {{"uri", "data:image/png;base64,AAAA"}},
                 {{"uri", "./b.jpeg"}},
                 {{"name", "no-uri"}}};
  write_raw(triangle_document(images, 60), triangle_bin() + std::string(4, '\x55'));  // 4 bytes beyond byteLength

  auto applied = embed_glb_images(raw(), out(), std::nullopt);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_TRUE(*applied);
  const Embedded result = read_output(out());
  // External images lose their uri and gain a new view and a MIME type taken from the extension.
  // The data URI and the image without a uri are left alone, and names are kept.
  EXPECT_EQ(result.tree["images"], (json{{{"bufferView", 2}, {"mimeType", "image/png"}, {"name", "albedo"}},
                                         {{"uri", "data:image/png;base64,AAAA"}},
                                         {{"bufferView", 3}, {"mimeType", "image/jpeg"}},
                                         {{"name", "no-uri"}}}));
  // The PNG's 70 bytes run from 60 to 130, and two zero bytes pad to 132, where the 10 JPEG bytes
  // go. The buffer is therefore 142 bytes, and the chunk is padded to 144.
  EXPECT_EQ(result.tree["bufferViews"][2], (json{{"buffer", 0}, {"byteLength", 70}, {"byteOffset", 60}}));
  EXPECT_EQ(result.tree["bufferViews"][3], (json{{"buffer", 0}, {"byteLength", 10}, {"byteOffset", 132}}));
  EXPECT_EQ(result.tree["buffers"], (json{{{"byteLength", 142}}}));
  EXPECT_EQ(result.bin.size(), 144u);
  EXPECT_EQ(result.bin.substr(0, 60), triangle_bin()) << "the chunk's extra bytes were cut at byteLength";
  EXPECT_EQ(result.bin.substr(60, 70), kPng);
  EXPECT_EQ(result.bin.substr(130, 2), std::string(2, '\0'));
  EXPECT_EQ(result.bin.substr(132, 10), "jpeg-bytes");
  EXPECT_TRUE(fs::exists(raw())) << "the raw file stays";
}

TEST_F(EmbedTest, AppendsAfterTheUnpaddedDataAtTheNextMultipleOfFour) {
  write_file(folder() / "i.png", "12345");
  json tree = {{"asset", {{"version", "2.0"}}},
               {"buffers", {{{"byteLength", 10}}}},
               {"bufferViews", json::array()},
               {"images", {{{"uri", "i.png"}}}}};
  write_raw(tree, "0123456789");
  ASSERT_TRUE(embed_glb_images(raw(), out(), std::nullopt));
  const std::string bytes = read_file(out());
  const Embedded result = read_output(out());
  // The buffer's 10 bytes are followed by two zero bytes, so the 5-byte image starts at 12.
  // byteLength becomes 17, and the chunk is zero-padded to 20.
  EXPECT_EQ(result.tree["bufferViews"][0], (json{{"buffer", 0}, {"byteLength", 5}, {"byteOffset", 12}}));
  EXPECT_EQ(result.tree["buffers"][0]["byteLength"], 17);
  EXPECT_EQ(result.bin, std::string("0123456789\0\0"
                                    "12345\0\0\0",
                                    20));
  // Bytes 8-11 of the header hold the total file length, which must equal the number of bytes
  // written.
  EXPECT_EQ(u32_at(bytes, 8), bytes.size());
}

TEST_F(EmbedTest, WithNothingToDoTheRawFileIsCopiedByteForByte) {
  // Odd layout on purpose: two buffers, unpadded JSON and a trailing chunk survive a plain copy.
  const std::string odd = glb_file(chunk(kJson, R"({"buffers":[{},{}],"images":[{"uri":"data:x"}]})") +
                                   chunk(kBin, "abc") + chunk(7, "zz"));
  const std::string variants_doc = records::write_json(json{
      {"buffers", {{{"byteLength", 0}}}},
      {"extensions", {{"KHR_materials_variants", {{"variants", {{{"name", "red"}}}}}}}},
      {"meshes",
       {{{"primitives",
          {{{"extensions", {{"KHR_materials_variants", {{"mappings", {{{"variants", {0}}, {"material", -1}}}}}}}}}}}}}},
  });
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string_view> variant;
    bool applied;
  };
  // With no external image and no variant the output is an exact copy and the answer is true. A
  // variant name that matches nothing, or a match whose only mapping has a negative material,
  // gives false, and the copy is still written. The odd file's two buffers are not refused here,
  // unlike the two_buffers refusal, where an external image has to be packed.
  const std::vector<Case> cases = {
      {"no_images_no_variant", odd, std::nullopt, true},
      {"unknown_variant", odd, "blue", false},
      {"variant_with_negative_material", glb_of(variants_doc, ""), "red", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(raw(), c.bytes);
    // Removing the output first makes each case show that it writes the copy itself.
    fs::remove(out());
    auto applied = embed_glb_images(raw(), out(), c.variant);
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(*applied, c.applied);
    EXPECT_EQ(read_file(out()), c.bytes);
  }
}

TEST_F(EmbedTest, RefusalsLeaveTheDestinationUntouched) {
  // Path fixtures: a file outside the folder, a link to it, a link named up that points at the
  // parent, a link that stays inside, a directory with an image name, and files with an
  // upper-case, GIF or bare extension.
  write_file(folder() / "a.png", kPng);
  write_file(folder() / "A.PNG", kPng);
  write_file(folder() / "a.gif", kPng);
  write_file(folder() / ".png", kPng);
  fs::create_directories(folder() / "dir.png");
  write_file(dir_.path() / "outside.png", kPng);
  fs::create_symlink(dir_.path() / "outside.png", folder() / "link.png");
  fs::create_symlink("..", folder() / "up");
  fs::create_symlink(folder() / "a.png", folder() / "inside-link.png");

  const json one_image = {{{"uri", "a.png"}}};
  struct Case {
    const char* name;
    json tree;
    std::string text;
  };
  auto with_uri = [](const char* uri) {
    return json{{"buffers", {{{"byteLength", 0}}}}, {"bufferViews", json::array()}, {"images", {{{"uri", uri}}}}};
  };
  // Each variant of the valid one-image tree breaks one buffer rule: a second buffer, a byteLength
  // of 5 over an empty chunk, a float byteLength, and no bufferViews array.
  json two_buffers = with_uri("a.png");
  two_buffers["buffers"].push_back({{"byteLength", 0}});
  json long_buffer = with_uri("a.png");
  long_buffer["buffers"][0]["byteLength"] = 5;
  json float_buffer = with_uri("a.png");
  float_buffer["buffers"][0]["byteLength"] = 0.0;
  json no_views = with_uri("a.png");
  no_views.erase("bufferViews");
  // Checks on the uri text reject any .. component, with either slash, and any rooted, drive or
  // share path. Checks on the resolved location reject links that leave the folder and anything
  // that is not a file. Upper-case, GIF and bare-dot names fail the format check.
  const std::vector<Case> cases = {
      {"two_buffers", two_buffers, "GLB should have one buffer"},
      {"buffer_longer_than_chunk", long_buffer, "invalid GLB buffer"},
      {"buffer_length_float", float_buffer, "invalid GLB buffer"},
      {"no_buffer_views", no_views, "missing buffer views"},
      {"parent_folder", with_uri("../outside.png"), "external GLB image path"},
      {"parent_inside_path", with_uri("sub/../../outside.png"), "external GLB image path"},
      {"backslash_parent", with_uri("..\\outside.png"), "external GLB image path"},
      {"root", with_uri("/etc/passwd"), "external GLB image path"},
      {"drive", with_uri("C:/a.png"), "external GLB image path"},
      {"share", with_uri("\\\\server\\share\\a.png"), "external GLB image path"},
      {"symlink_out", with_uri("link.png"), "external GLB image location"},
      {"symlinked_folder_out", with_uri("up/outside.png"), "external GLB image location"},
      {"directory", with_uri("dir.png"), "external GLB image location"},
      {"upper_case_extension", with_uri("A.PNG"), "unexpected GLB image format"},
      {"gif", with_uri("a.gif"), "unexpected GLB image format"},
      {"dot_file", with_uri(".png"), "unexpected GLB image format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_raw(c.tree, "");
    // The destination is filled in advance, so each refusal can be shown to leave it unchanged.
    write_file(out(), "before");
    auto applied = embed_glb_images(raw(), out(), std::nullopt);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), c.text);
    EXPECT_EQ(read_file(out()), "before");
  }

  // A missing image reports the system's error text, so only its usual "No such file" part is
  // checked.
  write_raw(with_uri("missing.png"), "");
  auto missing = embed_glb_images(raw(), out(), std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();

  write_raw(with_uri("inside-link.png"), "");
  EXPECT_TRUE(embed_glb_images(raw(), out(), std::nullopt)) << "a link that stays inside the folder is fine";

  // A four-byte file holding only the magic fails header parsing.
  write_file(raw(), "glTF");
  EXPECT_EQ(embed_glb_images(raw(), out(), std::nullopt).error(), "invalid GLB header");
  // None of the runs above may leave a file starting with .velmora-stage- in the directory.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".velmora-stage-")) << entry.path();
  }
}

TEST_F(EmbedTest, ImagesPastTheBufferLimitAreRefusedBeforeReading) {
  // A sparse file: its size counts, its bytes are never read.
  const fs::path big = folder() / "big.png";
  write_file(big, "");
  // The 4-byte buffer puts the image at offset 4, so a size of kGlbByteLimit - 3 makes the buffer
  // one byte over the limit.
  fs::resize_file(big, kGlbByteLimit - 3);
  json tree = {{"buffers", {{{"byteLength", 4}}}}, {"bufferViews", json::array()}, {"images", {{{"uri", "big.png"}}}}};
  write_raw(tree, "abcd");
  auto applied = embed_glb_images(raw(), out(), std::nullopt);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "GLB images are too large");

  // Fits the buffer limit but not the file limit once the header and JSON are added.
  fs::resize_file(big, kGlbByteLimit - 4);
  // The buffer is now 4 + (kGlbByteLimit - 4), exactly the limit, and that much is accepted.
  applied = embed_glb_images(raw(), out(), std::nullopt);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "GLB is too large");
}

TEST(MaterialVariantTest, PrimitivesTakeTheFirstMatchingMapping) {
  auto tree = records::parse_json(R"({
    "extensions": {"KHR_materials_variants": {"variants": [{"name": "a"}, {"name": "b"}, {"name": "b"}]}},
    "extensionsUsed": ["KHR_materials_variants"],
    "meshes": [
      {"primitives": [
        {"material": 0, "extensions": {"KHR_materials_variants": {"mappings": [
          {"variants": [0], "material": 5},
          {"variants": [2, 1.0, 1], "material": 6},
          {"variants": [1], "material": 7}]}}},
        {"material": 0, "extensions": {"KHR_materials_variants": {"mappings": [
          {"variants": [1], "material": -3},
          {"variants": [1], "material": 8}]}}},
        {"material": 0}]},
      {"primitives": {}}]})");
  ASSERT_TRUE(tree);
  json expected = *tree;
  // Variant "b" is at indices 1 and 2. Primitive 0 takes 6 from the second mapping, the first that
  // lists a matching index, although the third also matches; the 1.0 entry is not an index.
  // Primitive 1's first match has material -3, which ends the search and keeps material 0 rather
  // than 8. A primitive without the extension and a non-array primitives member are left alone.
  expected["meshes"][0]["primitives"][0]["material"] = 6;
  EXPECT_TRUE(apply_material_variants(*tree, "b"));
  EXPECT_EQ(*tree, expected) << "the extension data stays; a negative material stops the search";

  json unchanged = *tree;
  // Names match case-sensitively, and an unknown name returns false and changes nothing.
  EXPECT_FALSE(apply_material_variants(*tree, "B"));
  EXPECT_FALSE(apply_material_variants(*tree, "c"));
  EXPECT_EQ(*tree, unchanged);
}

json with_red_variant(json tree) {
  // The triangle has materials 0 and 1, so red is appended as material 2, and variant 0 maps the
  // only primitive to it.
  tree["materials"].push_back({{"name", "red"}});
  tree["extensionsUsed"] = {"KHR_materials_variants"};
  tree["extensions"] = {{"KHR_materials_variants", {{"variants", {{{"name", "red"}}}}}}};
  tree["meshes"][0]["primitives"][0]["extensions"] = {
      {"KHR_materials_variants", {{"mappings", {{{"variants", {0}}, {"material", 2}}}}}}};
  return tree;
}

TEST_F(EmbedTest, AppliedVariantIsWrittenEvenWithoutExternalImages) {
  // The only image is a data URI, so nothing is packed, yet choosing red must still write a new
  // file with material 2 and keep the variant extension data.
  json tree = with_red_variant(triangle_document({{{"uri", "data:image/png;base64,AA=="}}}, 60));
  write_raw(tree, triangle_bin());
  auto applied = embed_glb_images(raw(), out(), "red");
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_TRUE(*applied);
  const Embedded result = read_output(out());
  EXPECT_EQ(result.tree["meshes"][0]["primitives"][0]["material"], 2);
  EXPECT_EQ(result.tree["meshes"][0]["primitives"][0]["extensions"], tree["meshes"][0]["primitives"][0]["extensions"]);
  EXPECT_EQ(result.tree["extensions"], tree["extensions"]);
}

TEST_F(EmbedTest, PackedModelWithVariantPassesTheKhronosValidator) {
  // The test runs only when the validator's node modules are installed, and an empty report means
  // the file has no errors.
  if (!testing::validator_installed()) GTEST_SKIP() << "tools/node_modules is missing";
  write_file(folder() / "textures" / "a.png", kPng);
  write_file(folder() / "b.png", kPng);
  write_raw(with_red_variant(triangle_document({{{"uri", "textures/a.png"}}, {{"uri", "b.png"}}}, 60)), triangle_bin());
  auto applied = embed_glb_images(raw(), out(), "red");
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_TRUE(*applied);
  EXPECT_EQ(testing::validator_errors(out()), "");
}

TEST(ImagePathTest, UnsafeComponents) {
  for (const char* safe : {"a.png", "./a.png", "textures/a.png", "a\\b.png", "a..b.png", "...", "x/./y"}) {
    EXPECT_FALSE(has_unsafe_path_component(safe)) << safe;
  }
  // A path is also unsafe when it starts with a separator or has a drive letter and colon, even
  // with no slash after the colon.
  for (const char* unsafe : {"..", "../a", "a/..", "a\\..\\b", "/a", "\\a", "C:a.png", "z:\\a", "\\\\?\\C:\\a"}) {
    EXPECT_TRUE(has_unsafe_path_component(unsafe)) << unsafe;
  }
  // A uri starting with "data:" is already embedded and yields nothing. Plain "data" counts as
  // external and comes back paired with the given image index, and a non-string uri yields
  // nothing.
  EXPECT_EQ(external_image_uri(json{{"uri", "data:"}}, 0), std::nullopt);
  EXPECT_EQ(external_image_uri(json{{"uri", "data"}}, 3), (std::pair<std::size_t, std::string>{3, "data"}));
  EXPECT_EQ(external_image_uri(json{{"uri", 5}}, 0), std::nullopt);
}

}  // namespace
}  // namespace velmora::glb
