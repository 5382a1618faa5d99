// Model export steps and agent eye textures with the real decompiler stand-in on the small game.
#include "local_models/model_extraction.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "glb/glb_document.h"
#include "glb/glb_file.h"
#include "glb/glb_fixtures.h"
#include "local_game.h"
#include "local_models/exporter.h"
#include "local_models/eye_textures.h"
#include "local_models/paint_export.h"
#include "records/json.h"

namespace velmora {

using local_models::constant_param_entries;
using local_models::Decompiler;
using local_models::embed_eye_textures;
using local_models::export_agent_model;
using local_models::export_model_glb;
using local_models::export_model_static;
using local_models::extract_eye_textures;
using local_models::eye_texture_pairs;
using local_models::EyeTextureRef;
using local_models::geometry_mesh;
using local_models::prepare_exporter_dir;
using local_models::push_glb_section_item;
using local_models::read_eye_material_params;
using local_models::read_shared_material;
using local_models::sha256_hex;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Model path used by most export tests; the agent model below is exported only by the eye-texture
// test.
constexpr const char* ak47_model = "weapons/models/ak47/weapon_rif_ak47.vmdl_c";
constexpr const char* agent_model = "agents/models/ctm_sas/ctm_sas_variantf.vmdl_c";

// Each non-empty line of the call log is one JSON record per exporter run, in run order;
// json::parse throws on a malformed line, which fails the test.
std::vector<json> read_calls(const fs::path& log) {
  std::vector<json> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) calls.push_back(json::parse(line));
  return calls;
}

// A read failure is recorded without stopping the test, and whatever tree read_glb_document
// filled, possibly empty, is still returned, so callers' lookups fail on their own.
json extracted_glb_json(const fs::path& glb) {
  json tree;
  auto stream = glb::read_glb_document(glb, tree);
  EXPECT_TRUE(stream) << stream.error();
  return tree;
}

// Sets up its own suite rather than deriving from LocalGameTest: one game per process, and for
// each case a fresh QA folder, a prepared exporter folder under cache and an empty out folder.
class ModelExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the folder name keeps parallel test processes from sharing or removing one
    // another's game.
    home_ = new fs::path(fs::temp_directory_path() / ("velmora-export-game-" + std::to_string(::getpid())));
    fs::remove_all(*home_);
    // No extra resources: only the small game itself.
    ASSERT_TRUE(testing::write_local_game(*home_, {}));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*home_);
    delete home_;
  }
  void SetUp() override {
    // Built before the exporter folder is prepared, so every later call in the case already sees
    // HOME, the QA folder and the call log pointed at this case.
    environment_ = std::make_unique<testing::LocalGameEnvironment>(*home_, work_.path() / "velmora-qa-x");
    auto prepared = prepare_exporter_dir(work_.path() / "cache");
    ASSERT_TRUE(prepared) << prepared.error();
    cli_ = *prepared;
    out_ = work_.path() / "out";
    fs::create_directories(out_);
  }
  // The archive write_local_game places inside the fake home; every export in this suite reads its
  // resources from here.
  fs::path archive() const {
    return *home_ / ".local/share/Steam/steamapps/common/Counter-Strike Global Offensive/game/csgo/pak01_dir.vpk";
  }

  static fs::path* home_;
  testing::TempDir work_;
  std::unique_ptr<testing::LocalGameEnvironment> environment_;
  fs::path cli_;
  fs::path out_;
};

fs::path* ModelExportTest::home_ = nullptr;

TEST_F(ModelExportTest, ExportPacksTheImagesAndRemovesTheScratchFolder) {
  // The outer result is the call's success; the inner bool reports whether the requested variant
  // was applied, which the second export below shows is false for a variant the model lacks.
  auto applied = export_model_glb(cli_, archive(), ak47_model, out_ / "model.glb", "body_hd", "alternate", {});
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_TRUE(*applied);
  // The scratch folder is named after the output's stem plus "-raw"; on success it is removed,
  // while the failure test below shows it is kept.
  EXPECT_FALSE(fs::exists(out_ / "model-raw"));
  const json tree = extracted_glb_json(out_ / "model.glb");
  // Each image must be packed into the binary chunk, so none may still point at a file through a
  // uri.
  for (const json& image : tree.value("images", json::array())) EXPECT_FALSE(image.contains("uri")) << image;

  // A variant the model does not offer is no failure.
  auto missing = export_model_glb(cli_, archive(), ak47_model, out_ / "plain.glb", std::nullopt, "absent", {});
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(*missing);

  // Exactly two runs are logged: one per export_model_glb call, in call order.
  const auto calls = read_calls(environment_->call_log());
  ASSERT_EQ(calls.size(), 2u);
  // Worked numbers: the second run has 12 arguments, all base ones, and the first has 8 skipped
  // plus 6 compared, so 14. The mesh-list pair is therefore the only addition, and the "absent"
  // variant added nothing to the second run.
  std::vector<std::string> first(calls[0]["argv"].begin() + 8, calls[0]["argv"].end());
  EXPECT_EQ(first, (std::vector<std::string>{"--gltf_export_format", "glb", "--gltf_export_materials",
                                             "--gltf_textures_adapt", "--gltf_mesh_list", "body_hd"}));
  EXPECT_EQ(calls[1]["argv"].size(), 12u);  // the base arguments alone
  // The validator check runs last, so a missing validator still leaves the other checks done.
  if (!testing::validator_installed()) GTEST_SKIP() << "tools/node_modules is missing";
  EXPECT_EQ(testing::validator_errors(out_ / "model.glb"), "");
}

TEST_F(ModelExportTest, DecompilerFailureKeepsTheScratchFolderAndItsText) {
  // This path makes the exporter fail; the error must carry its own text rather than the
  // packing-failure prefix, export.log stays in the scratch folder and no model is written.
  auto failed = export_model_glb(cli_, archive(), "velmora/failures/exit_code.vmdl_c", out_ / "model.glb", std::nullopt,
                                 std::nullopt, {});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("Synthetic export failure"), std::string::npos) << failed.error();
  EXPECT_FALSE(failed.error().starts_with("Не удалось упаковать"));
  EXPECT_TRUE(fs::exists(out_ / "model-raw" / "export.log"));
  EXPECT_FALSE(fs::exists(out_ / "model.glb"));

  // An empty file name and a name holding a lone 0xFF byte are both refused with the same message.
  for (const fs::path& bad : {out_ / "", out_ / "\xff.glb"}) {
    auto refused = export_model_glb(cli_, archive(), ak47_model, bad, std::nullopt, std::nullopt, {});
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "Некорректное имя модели");
  }
}

// ru_maxrss only ever grows during a process, so the difference between two readings is how far
// the peak rose in between; on Linux the unit is KiB.
long peak_memory_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// What the decompiler leaves as its model is believed only as far as the file reaches, and its
// failure names the decompiler: a chosen one by its path, the carried one in words.
TEST_F(ModelExportTest, AnInvalidModelFromTheDecompilerFailsAtOnceAndNamesIt) {
  using testing::chunk;
  using testing::u32le;
  // head holds the bytes the fake exporter copies out; program is a shell script that plays the
  // exporter.
  const fs::path head = work_.path() / "head.glb";
  const fs::path program = work_.path() / "tool" / "Source2Viewer-CLI";
  const std::string bad_json = R"({"asset":)";
  // Truncating to this size grows the file without writing data, so the file is huge on paper and
  // cheap on disk.
  constexpr std::uint32_t sparse_size = 3'758'096'384u;  // 3.5 GiB, nearly all of it a hole
  struct Case {
    const char* name;
    std::string head;
    std::uint32_t size;  // the file is cut (or grown) to this; 0 keeps the head as it is
    std::string detail;
  };
  // The first header claims a 64 KiB file with a 3 GiB JSON chunk; the second agrees with its own
  // length and is refused for size alone; the third has valid framing but JSON that stops after
  // "asset":, and its expected text is exactly what records::parse_json reports for it.
  const Case cases[] = {
      {"3 GiB of JSON claimed in 64 KiB", "glTF" + u32le(2) + u32le(65536) + u32le(3u << 30) + u32le(testing::kJson),
       65536, "invalid GLB chunk"},
      {"a sparse file that agrees with its header",
       "glTF" + u32le(2) + u32le(sparse_size) + u32le(sparse_size - 28) + u32le(testing::kJson), sparse_size,
       "GLB is too large"},
      {"JSON that does not parse", testing::glb_file(chunk(testing::kJson, bad_json) + chunk(testing::kBin, "")), 0,
       records::parse_json(bad_json).error()},
  };
  // Taken once before all cases, so the check at the end covers every case under both kinds of
  // exporter.
  const long memory_before = peak_memory_kib();
  for (const Case& c : cases) {
    testing::write_file(head, c.head);
    // The script drops arguments until it reaches -o, then copies head to the path after it, and
    // truncates that copy to the case's size when the size is non-zero.
    testing::write_script(program, "while [ \"$1\" != -o ]; do shift; done\ncat '" + head.string() + "' > \"$2\"\n" +
                                       (c.size == 0 ? "" : "truncate -s " + std::to_string(c.size) + " \"$2\"\n"));
    // The same bad output must be named by its path when the program was chosen, and in words when
    // it is the carried one.
    for (const bool chosen : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (chosen ? ", chosen" : ", carried"));
      const Decompiler cli = chosen ? Decompiler::chosen_program(program) : Decompiler(program);
      auto exported = export_model_glb(cli, archive(), ak47_model, out_ / "model.glb", std::nullopt, std::nullopt, {});
      ASSERT_FALSE(exported);
      EXPECT_EQ(exported.error(), std::string("Не удалось извлечь ") + ak47_model + ": " +
                                      (chosen ? program.string() : "встроенный декомпилятор") +
                                      " не создал корректную модель: " + c.detail);
    }
  }
  // 64L << 10 KiB is 64 MiB, far below the 3 GiB and 3.5 GiB the headers claim, so those sizes
  // must be refused without being read into memory.
  EXPECT_LT(peak_memory_kib() - memory_before, 64L << 10) << "KiB more at the peak";
}

// The shared cache folder is keyed per material and output name; its .complete marker decides
// whether the exporter runs again.
TEST_F(ModelExportTest, SharedMaterialIsExportedOnceUntilItsMarkerGoes) {
  const std::string material = "materials/models/weapons/customization/paints/custom/ak_neon_rider.vcompmat_c";
  const fs::path shared = work_.path() / "shared";
  for (const char* folder : {"first", "second"}) {
    fs::create_directories(out_ / folder);
    // Both folders get a copy of the material, but the .complete marker stays only in the shared
    // folder, never in the destination.
    ASSERT_TRUE(read_shared_material(cli_, archive(), material, out_ / folder / "paint.vcompmat", shared));
    EXPECT_TRUE(fs::exists(out_ / folder / "paint.vcompmat")) << folder;
    EXPECT_FALSE(fs::exists(out_ / folder / ".complete")) << folder;
  }
  // The second folder was filled from the shared copy, so only one run is logged.
  EXPECT_EQ(environment_->calls(), 1u);
  EXPECT_EQ(testing::read_file(out_ / "first/paint.vcompmat"), testing::read_file(out_ / "second/paint.vcompmat"));
  // Worked path: sha256_hex of the material path plus "/paint.vcompmat" names the shared folder,
  // whose marker holds the text "ready".
  const fs::path folder = shared / sha256_hex(material + "/paint.vcompmat");
  EXPECT_EQ(testing::read_file(folder / ".complete"), "ready");

  // Without the marker the shared copy no longer counts, so the next read runs the exporter again
  // and the count rises to 2.
  fs::remove(folder / ".complete");
  ASSERT_TRUE(read_shared_material(cli_, archive(), material, out_ / "first/paint.vcompmat", shared));
  EXPECT_EQ(environment_->calls(), 2u);
  // Pins sha256_hex against the well-known SHA-256 digest of "abc".
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(GeometryMeshTest, BodyMeshFollowsThePaintStyle) {
  struct Case {
    std::uint32_t definition;
    std::optional<std::uint32_t> paint;
    std::optional<std::string> mesh;
  };
  // Definition 7 picks body_hd with no paint or paint 1002 and body_legacy with paint 433; 5030
  // gives worldmodel with or without a paint; 500 succeeds with no mesh at all.
  const std::vector<Case> cases = {
      {7, std::nullopt, "body_hd"},
      {7, 1002, "body_hd"},
      {7, 433, "body_legacy"},
      {5030, 433, "worldmodel"},
      {5030, std::nullopt, "worldmodel"},
      {500, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto mesh = geometry_mesh(c.definition, c.paint);
    ASSERT_TRUE(mesh) << mesh.error();
    EXPECT_EQ(*mesh, c.mesh) << c.definition;
  }
}

TEST_F(ModelExportTest, AgentEyeTexturesAreEmbeddedOncePerPathAndMarkTheMaterial) {
  const fs::path agent = out_ / "agent.glb";
  // Both body and eye meshes are requested, so the model carries eye materials for the textures to
  // attach to.
  ASSERT_TRUE(
      export_agent_model(cli_, archive(), agent_model, agent, std::string("thirdperson_body,thirdperson_eyes")));
  // Neither the eye-texture work folder nor any ".velmora-stage-" entry may be left beside the
  // output.
  EXPECT_FALSE(fs::exists(out_ / "agent-eye-textures"));
  for (const auto& entry : fs::directory_iterator(out_))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".velmora-stage-")) << entry.path();

  const json tree = extracted_glb_json(agent);
  bool found = false;
  // Only materials marked with velmoraEyeTexture are checked; the test fails if none is found.
  for (const json& material : tree["materials"]) {
    const json extras = material.value("extras", json::object());
    if (!extras.contains("velmoraEyeTexture")) continue;
    found = true;
    const auto colour = extras["velmoraEyeTexture"]["index"].get<std::size_t>();
    const auto mask = extras["velmoraEyeMaskTexture"]["index"].get<std::size_t>();
    EXPECT_NE(colour, mask);
    for (std::size_t texture : {colour, mask}) {
      // Colour and mask resolve through their texture to distinct PNG images, each named as its
      // texture.
      const json& image = tree["images"][tree["textures"][texture]["source"].get<std::size_t>()];
      EXPECT_EQ(image["mimeType"], "image/png");
      EXPECT_EQ(image["name"], tree["textures"][texture]["name"]);
    }
  }
  EXPECT_TRUE(found);
  if (!testing::validator_installed()) GTEST_SKIP() << "tools/node_modules is missing";
  EXPECT_EQ(testing::validator_errors(agent), "");
}

TEST_F(ModelExportTest, ModelWithoutEyeMaterialsIsLeftByteForByte) {
  const fs::path weapon = out_ / "weapon.glb";
  ASSERT_TRUE(export_model_static(cli_, archive(), ak47_model, weapon, std::nullopt));
  const std::string before = testing::read_file(weapon);
  const std::size_t calls = environment_->calls();
  // With no eye material there is nothing to fetch: the file's bytes and the call count stay the
  // same, and no work folder appears.
  ASSERT_TRUE(extract_eye_textures(cli_, archive(), weapon));
  EXPECT_EQ(testing::read_file(weapon), before);
  EXPECT_EQ(environment_->calls(), calls);
  EXPECT_FALSE(fs::exists(out_ / "agent-eye-textures"));
}

TEST_F(ModelExportTest, FailedColourTextureLeavesTheModelUntouched) {
  // An eye material whose colour texture the archive lacks: the run's text ends the call.
  const std::string tree = R"({"asset":{"version":"2.0"},"materials":[{"extras":{"vmat":{"IntParams":{"F_EYEBALLS":1},)"
                           R"("TextureParams":{"g_tEyeAlbedo1":"materials/absent/eye.vtex"}}}}]})";
  // A hand-made GLB with an empty binary chunk holds only the JSON above.
  const fs::path glb = out_ / "eyes.glb";
  testing::write_file(glb, testing::glb_of(tree, ""));
  const std::string before = testing::read_file(glb);
  auto failed = extract_eye_textures(cli_, archive(), glb);
  ASSERT_FALSE(failed);
  // The failure leaves the original bytes in place: no partial embedding is written back.
  EXPECT_EQ(testing::read_file(glb), before);
  EXPECT_FALSE(fs::exists(out_ / "agent-eye-textures"));
}

TEST_F(ModelExportTest, SharedColourTextureIsEmbeddedOnceAndAFailedMaskIsLeftOut) {
  const std::string eye = "materials/models/characters/shared/eyes/ctm_sas_variantf_eye.vtex";
  // Two materials name the same colour texture; only the second also names a mask, one the archive
  // lacks, and the buffer's 4 bytes match the 4 zero bytes written below.
  const json tree = {
      {"asset", {{"version", "2.0"}}},
      {"buffers", {{{"byteLength", 4}}}},
      {"materials",
       {{{"extras", {{"vmat", {{"IntParams", {{"F_EYEBALLS", 1}}}, {"TextureParams", {{"g_tEyeAlbedo1", eye}}}}}}}},
        {{"extras",
          {{"vmat",
            {{"IntParams", {{"F_EYEBALLS", 2}}},
             {"TextureParams", {{"g_tEyeAlbedo1", eye}, {"g_tEyeMask1", "materials/absent/mask.vtex"}}}}}}}}}}};
  const fs::path glb = out_ / "eyes.glb";
  testing::write_file(glb, testing::glb_of(tree.dump(), std::string(4, '\0')));
  ASSERT_TRUE(extract_eye_textures(cli_, archive(), glb));
  // The shared colour path is fetched once for both materials.
  EXPECT_EQ(environment_->calls(), 2u);  // the colour once, the missing mask once
  const json written = extracted_glb_json(glb);
  // One texture serves both materials, so both point at index 0 and the failed mask adds no key.
  ASSERT_EQ(written["textures"].size(), 1u);
  EXPECT_EQ(written["textures"][0]["name"], "ctm_sas_variantf_eye");
  for (const json& material : written["materials"]) {
    EXPECT_EQ(material["extras"]["velmoraEyeTexture"], (json{{"index", 0}}));
    EXPECT_FALSE(material["extras"].contains("velmoraEyeMaskTexture"));
  }
  EXPECT_FALSE(fs::exists(out_ / "agent-eye-textures"));
}

TEST(EyeMaterialTest, OnlyPositiveEyeballFlagsWithVtexPathsCount) {
  struct Case {
    std::string vmat;
    std::vector<std::string> keys;
  };
  // Only a positive integer F_EYEBALLS counts (0, -1 and 1.0 give nothing), and a path counts only
  // when it ends in lowercase ".vtex", so ".vtex_c" and ".VTEX" are skipped; a mask alone still
  // counts.
  const std::vector<Case> cases = {
      {R"({"IntParams":{"F_EYEBALLS":1},"TextureParams":{"g_tEyeAlbedo1":"a/eye.vtex","g_tEyeMask1":"a/m.vtex"}})",
       {"velmoraEyeTexture", "velmoraEyeMaskTexture"}},
      {R"({"IntParams":{"F_EYEBALLS":1},"TextureParams":{"g_tEyeMask1":"a/m.vtex"}})", {"velmoraEyeMaskTexture"}},
      {R"({"IntParams":{"F_EYEBALLS":0},"TextureParams":{"g_tEyeAlbedo1":"a/eye.vtex"}})", {}},
      {R"({"IntParams":{"F_EYEBALLS":-1},"TextureParams":{"g_tEyeAlbedo1":"a/eye.vtex"}})", {}},
      {R"({"IntParams":{"F_EYEBALLS":1.0},"TextureParams":{"g_tEyeAlbedo1":"a/eye.vtex"}})", {}},
      {R"({"IntParams":{"F_EYEBALLS":1},"TextureParams":{"g_tEyeAlbedo1":"a/eye.vtex_c"}})", {}},
      {R"({"IntParams":{"F_EYEBALLS":1},"TextureParams":{"g_tEyeAlbedo1":"a/eye.VTEX"}})", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> keys;
    // The material index 3 passed in must come back on every reference.
    for (const EyeTextureRef& ref : read_eye_material_params(json::parse(c.vmat), 3, eye_texture_pairs())) {
      EXPECT_EQ(ref.material, 3u);
      keys.push_back(ref.key);
    }
    EXPECT_EQ(keys, c.keys) << c.vmat;
  }
}

TEST(EyeMaterialTest, EmbeddingChecksThePngAndTheSections) {
  // A "textures" member that is an object, not an array, is refused before anything is added.
  glb::GlbDocument document(json{{"textures", json::object()}}, "abc");
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "data";
  EXPECT_EQ(embed_eye_textures(document, "eye", png).error(), "Некорректный массив GLB");
  // Worked offset: the 3-byte binary "abc" is padded to 4, so the PNG's view starts at byte 4 and
  // the binary grows to 4 plus the PNG's length.
  glb::GlbDocument fresh(json::object(), "abc");
  auto index = embed_eye_textures(fresh, "eye_l", png);
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(*index, 0u);
  EXPECT_EQ(fresh.bin.size(), 4u + png.size());
  EXPECT_EQ(fresh.json()["bufferViews"][0], (json{{"buffer", 0}, {"byteLength", png.size()}, {"byteOffset", 4}}));
  // Refused: empty bytes, the first 4 of the 8-byte PNG signature only, and 12 bytes without the
  // signature.
  for (const std::string& bad : {std::string(), std::string("\x89PNG"), std::string(12, 'x')})
    EXPECT_EQ(embed_eye_textures(fresh, "x", bad).error(), "Некорректная текстура глаз агента");
  glb::GlbDocument array_root(json::array(), "");
  // A JSON root that is an array cannot take a section and is refused.
  EXPECT_EQ(push_glb_section_item(array_root, "images", json::object()).error(), "Некорректный GLB агента");
}

TEST(EyeMaterialTest, ConstantParameterEntries) {
  const std::map<std::string, std::string> params = {
      {"g_fBrightness", "1.1"},     {"g_vTint", "[1 0 0 0]"},   {"g_", "x"},          {"g_tColor", "a.vtex"},
      {"TextureTint", "[1 1 1 0]"}, {"TextureColor", "a.vtex"}, {"TextureEmpty", ""}, {"F_PAINT", "1"},
      {"shader", "x.vfx"}};
  // The expected map keeps g_ entries and TextureTint and drops texture paths, the empty value,
  // the F_ flag and the shader; being a std::map, it compares in key order.
  EXPECT_EQ(constant_param_entries(params),
            (std::map<std::string, std::string>{
                {"TextureTint", "[1 1 1 0]"}, {"g_", "x"}, {"g_fBrightness", "1.1"}, {"g_vTint", "[1 0 0 0]"}}));
}

}  // namespace
}  // namespace velmora
