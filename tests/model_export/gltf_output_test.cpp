/*
 * Checks rewrite_export_gltf, which turns a staged GLB part into a .gltf document, a .bin buffer
 * and separate texture files. It also checks export_texture_slots and uri_encode, which supply
 * texture names and links. Each test writes a GLB into a temporary folder with staged, rewrites it
 * with an output description, and reads back what landed on disk. The description's positional
 * fields are the .gltf path, the path that output names follow, a flag (false for plain glTF, true
 * in the fbx and dae tests), a part number and a name prefix. Embedded images move out of the
 * binary, and the remaining views are repacked so accessors still find their bytes.
 */
#include "model_export/gltf_output.h"

#include <gtest/gtest.h>

#include "export_glb.h"
#include "support/test_files.h"

namespace velmora::model_export {
namespace {

namespace fs = std::filesystem;

// Expected output files kept in the source tree and compared byte for byte.
const fs::path golden = fs::path(VELMORA_SOURCE_DIR) / "tests/data/model_export";

// Writes the GLB under dir with the given file name and returns that path, so several parts can be
// staged side by side.
fs::path staged(const fs::path& dir, const std::string& bytes, const std::string& name = "0.glb") {
  testing::write_file(dir / name, bytes);
  return dir / name;
}

TEST(GltfOutput, ModelExampleMatchesItsGoldenFiles) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "output" / "Model.gltf";
  fs::create_directories(out.parent_path());
  // The .gltf and the name path are the same file here, so the .bin and the Textures folder take
  // the stem Model.
  ASSERT_TRUE(rewrite_export_gltf(staged(dir.path(), testing::two_image_glb()), {out, out, false, 0, ""}));
  EXPECT_EQ(testing::read_file(out), testing::read_file(golden / "Model.gltf"));
  // The images are written once, as files: the binary keeps the index view alone.
  EXPECT_EQ(testing::read_file(dir.path() / "output" / "Model.bin"), "\xEE\xEE" + testing::index_bytes);
  // Texture files are numbered from 001 in image order and named by the slot their material gives
  // them.
  EXPECT_EQ(testing::read_file(dir.path() / "output/Model Textures/001_BaseColor.png"),
            testing::png_signature + "first...");
  EXPECT_EQ(testing::read_file(dir.path() / "output/Model Textures/002_ORM.png"), testing::png_signature + "second..");
  // glTF outputs get no material sidecar.
  EXPECT_FALSE(fs::exists(dir.path() / "output" / "Model Materials.json"));
}

// Two parts of a dae export write to one folder. Their textures share a tex subfolder and are told
// apart by a two-digit prefix of the part number plus one, with part 1's prefix string placed in
// front of it.
TEST(GltfOutput, DaePartsShareTexAndGetASidecar) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "output";
  fs::create_directories(folder);
  for (std::uint64_t part : {0u, 1u}) {
    // Each part's .gltf takes a hidden staging name, and its .bin follows that name rather than
    // the dae's.
    const fs::path gltf = folder / (".velmora-" + std::to_string(part) + ".gltf");
    const fs::path dae = folder / ("Part " + std::to_string(part) + ".dae");
    ASSERT_TRUE(rewrite_export_gltf(staged(dir.path(), testing::two_image_glb(), std::to_string(part) + ".glb"),
                                    {gltf, dae, true, part, part == 1 ? "AK-47_" : ""}));
  }
  EXPECT_TRUE(fs::exists(folder / "tex/01-001_BaseColor.png"));
  EXPECT_TRUE(fs::exists(folder / "tex/01-002_ORM.png"));
  EXPECT_TRUE(fs::exists(folder / "tex/AK-47_02-001_BaseColor.png"));
  EXPECT_TRUE(fs::exists(folder / ".velmora-1.bin"));
  // Only part 0's sidecar is compared with a golden file; it is named after the dae's stem with "
  // Materials.json" added.
  EXPECT_EQ(testing::read_file(folder / "Part 0 Materials.json"), testing::read_file(golden / "Part 0 Materials.json"));
}

// For an fbx target, the texture folder and sidecar take the fbx's stem, and the .gltf links to
// the textures by percent-encoded relative URIs.
TEST(GltfOutput, FbxGetsItsOwnTextureFolder) {
  testing::TempDir dir;
  const fs::path gltf = dir.path() / ".velmora-0.gltf";
  ASSERT_TRUE(rewrite_export_gltf(staged(dir.path(), testing::two_image_glb()),
                                  {gltf, dir.path() / "Modèle é.fbx", true, 0, ""}));
  EXPECT_TRUE(fs::exists(dir.path() / "Modèle é Textures/001_BaseColor.png"));
  EXPECT_TRUE(fs::exists(dir.path() / "Modèle é Materials.json"));
  auto document = nlohmann::json::parse(testing::read_file(gltf));
  // The non-ASCII letters are encoded as their UTF-8 bytes and the spaces as %20, while the folder
  // separator stays a slash.
  EXPECT_EQ(document["images"][0]["uri"], "Mod%C3%A8le%20%C3%A9%20Textures/001_BaseColor.png");
  // The buffer uri follows the .gltf file name, not the fbx.
  EXPECT_EQ(document["buffers"][0]["uri"], ".velmora-0.bin");
}

// Removing an image's view removes its bytes from the binary. The remaining views move by a
// multiple of four, so each offset keeps its position within a 4-byte block, and higher view
// indexes shift down in every accessor, sparse parts included.
TEST(GltfOutput, DroppedImageViewsKeepTheOtherViewsAligned) {
  // name, views (offset, length), referenced by (accessor view indexes), expected binary, expected views
  const std::string png = testing::png_signature;
  // An accessor of count bytes read from a view, with a sparse part where one is given.
  const auto bytes = [](int view, int count, nlohmann::json sparse = nullptr) {
    nlohmann::json accessor = {{"bufferView", view}, {"componentType", 5121}, {"count", count}, {"type", "SCALAR"}};
    if (!sparse.is_null()) accessor["sparse"] = std::move(sparse);
    return accessor;
  };
  // First row: the image fills bytes 4 to 11, so view 2 at offset 12 moves down 8 to offset 4 and
  // becomes view 1, while the two zero bytes after view 0 stay, giving a 9-byte binary.
  const struct {
    const char* name;
    std::string binary;
    nlohmann::json views, accessors, images;
    std::string packed;
    nlohmann::json packed_views, packed_accessors;
  } cases[] = {
      {"an image between two index views, odd lengths",
       std::string("ab\0\0", 4) + png + "cdefg",
       {{{"buffer", 0}, {"byteLength", 2}},
        {{"buffer", 0}, {"byteOffset", 4}, {"byteLength", 8}},
        {{"buffer", 0}, {"byteOffset", 12}, {"byteLength", 5}}},
       {bytes(2, 5), bytes(0, 2,
                           {{"count", 1},
                            {"indices", {{"bufferView", 2}, {"componentType", 5121}}},
                            {"values", {{"bufferView", 2}}}})},
       {{{"bufferView", 1}, {"mimeType", "image/png"}}},
       std::string("ab\0\0cdefg", 9),
       {{{"buffer", 0}, {"byteLength", 2}}, {{"buffer", 0}, {"byteOffset", 4}, {"byteLength", 5}}},
       {bytes(1, 5), bytes(0, 2,
                           {{"count", 1},
                            {"indices", {{"bufferView", 1}, {"componentType", 5121}}},
                            {"values", {{"bufferView", 1}}}})}},
      {"overlapping views after an image at an odd end",
       png + std::string("x\0\0\0", 4) + "12345678",
       {{{"buffer", 0}, {"byteLength", 9}},
        {{"buffer", 0}, {"byteOffset", 13}, {"byteLength", 4}},
        {{"buffer", 0}, {"byteOffset", 12}, {"byteLength", 6}}},
       {bytes(1, 4), bytes(2, 6)},
       {{{"bufferView", 0}, {"mimeType", "image/png"}}},
       "123456",
       {{{"buffer", 0}, {"byteOffset", 1}, {"byteLength", 4}}, {{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 6}}},
       {bytes(0, 4), bytes(1, 6)}},
  };
  // Second row: the image view covers bytes 0 to 8 and the next data starts at 12, so 12 bytes go.
  // The views at 13 and 12 land on 1 and 0 and still overlap, and the two bytes past the last view
  // are left out.
  for (const auto& c : cases) {
    testing::TempDir dir;
    nlohmann::json doc = testing::minimal_document(c.binary.size());
    doc["bufferViews"] = c.views;
    doc["accessors"] = c.accessors;
    doc["images"] = c.images;
    const fs::path out = dir.path() / "M.gltf";
    auto rewritten =
        rewrite_export_gltf(staged(dir.path(), testing::glb_bytes(doc.dump(), c.binary)), {out, out, false, 0, ""});
    ASSERT_TRUE(rewritten) << c.name << ": " << rewritten.error();
    const auto written = nlohmann::json::parse(testing::read_file(out));
    EXPECT_EQ(testing::read_file(dir.path() / "M.bin"), c.packed) << c.name;
    // The single buffer's byteLength must equal the packed size, and its uri must name the .bin
    // beside M.gltf.
    EXPECT_EQ(written["buffers"], nlohmann::json({{{"byteLength", c.packed.size()}, {"uri", "M.bin"}}})) << c.name;
    EXPECT_EQ(written["bufferViews"], c.packed_views) << c.name;
    EXPECT_EQ(written["accessors"], c.packed_accessors) << c.name;
  }
}

// When every byte of the binary belongs to images, the document keeps no buffers or bufferViews
// keys and no .bin is written.
TEST(GltfOutput, ABufferOfImagesOnlyIsDropped) {
  testing::TempDir dir;
  const std::string png = testing::png_signature + "only";
  nlohmann::json doc = testing::minimal_document(png.size());
  doc["bufferViews"] = {{{"buffer", 0}, {"byteLength", png.size()}}};
  doc["images"] = {{{"bufferView", 0}, {"mimeType", "image/png"}}};
  const fs::path out = dir.path() / "M.gltf";
  ASSERT_TRUE(rewrite_export_gltf(staged(dir.path(), testing::glb_bytes(doc.dump(), png)), {out, out, false, 0, ""}));
  const auto written = nlohmann::json::parse(testing::read_file(out));
  EXPECT_FALSE(written.contains("buffers"));
  EXPECT_FALSE(written.contains("bufferViews"));
  EXPECT_FALSE(fs::exists(dir.path() / "M.bin"));
  // No material uses the image, so its slot name falls back to Texture.
  EXPECT_EQ(testing::read_file(dir.path() / "M Textures/001_Texture.png"), png);
}

TEST(GltfOutput, NoImagesNoTextureFolder) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "Plain.gltf";
  ASSERT_TRUE(rewrite_export_gltf(staged(dir.path(), testing::minimal_glb()), {out, out, false, 0, ""}));
  EXPECT_FALSE(fs::exists(dir.path() / "Plain Textures"));
  // Without images, the binary is written unchanged: minimal_glb's 8 zero bytes.
  EXPECT_EQ(testing::read_file(dir.path() / "Plain.bin"), std::string(8, '\0'));
}

// A malformed GLB and a missing input file both answer an error and leave no .gltf behind.
TEST(GltfOutput, RefusedPartsWriteNoDocument) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "Bad.gltf";
  // Four bytes are shorter than the 12-byte GLB header.
  EXPECT_EQ(rewrite_export_gltf(staged(dir.path(), "glTF"), {out, out, false, 0, ""}).error(), "Invalid GLB model.");
  // A missing input answers the system's error text.
  EXPECT_EQ(rewrite_export_gltf(dir.path() / "missing.glb", {out, out, false, 0, ""}).error(),
            "No such file or directory");
  EXPECT_FALSE(fs::exists(out));
}

// export_texture_slots names each image after the material slots that reach it through the
// textures array.
TEST(GltfOutput, SlotNames) {
  auto slots = [](const char* materials, std::size_t count) {
    nlohmann::json doc = nlohmann::json::parse(materials);
    // In these cases, one slot used twice for an image is named once, and different slots are
    // joined with an underscore. Images are reached through source or through the basisu and webp
    // extensions, and an unused image is named Texture.
    return export_texture_slots(doc, count);
  };
  using List = std::vector<std::string>;
  // Base colour used by two materials; normal plus clearcoat normal; one image unused.
  EXPECT_EQ(slots(R"({"textures":[{"source":0},{"source":1}],
                     "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}},
                                  {"pbrMetallicRoughness":{"baseColorTexture":{"index":0}},
                                   "normalTexture":{"index":1},
                                   "extensions":{"KHR_materials_clearcoat":{"clearcoatNormalTexture":{"index":1}}}}]})",
                  3),
            (List{"BaseColor", "ClearcoatNormal_Normal", "Texture"}));
  // Sources through the basisu and webp extensions; indexes out of range or not integers are skipped.
  EXPECT_EQ(slots(R"({"textures":[{"extensions":{"KHR_texture_basisu":{"source":1},"EXT_texture_webp":{"source":0}}}],
                     "materials":[{"emissiveTexture":{"index":0}},{"normalTexture":{"index":5}},
                                  {"occlusionTexture":{"index":0.0}}]})",
                  2),
            (List{"Emission", "Emission"}));
  // More than 72 bytes of names.
  EXPECT_EQ(slots(R"({"textures":[{"source":0}],
                     "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0},"metallicRoughnessTexture":{"index":0}},
                                   "normalTexture":{"index":0},"occlusionTexture":{"index":0},"emissiveTexture":{"index":0},
                                   "extensions":{"KHR_materials_clearcoat":{"clearcoatRoughnessTexture":{"index":0}}}}]})",
                  1),
            (List{"SharedTexture"}));
  // A document that is an array has no materials, so every image is named Texture.
  EXPECT_EQ(slots("[]", 1), (List{"Texture"}));
}

// Unreserved characters and the path slash stay as they are, while spaces, non-ASCII bytes, % and
// + are percent-encoded.
TEST(GltfOutput, UriEncoding) {
  EXPECT_EQ(uri_encode("Model Textures/001_BaseColor.png"), "Model%20Textures/001_BaseColor.png");
  EXPECT_EQ(uri_encode("é~-._%+"), "%C3%A9~-._%25%2B");
}

}  // namespace
}  // namespace velmora::model_export
