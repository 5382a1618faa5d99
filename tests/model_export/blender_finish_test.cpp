// Finishing with Debian's Blender and the carried scripts: the stiletto exported as FBX, as DAE for
// Cinema 4D (with a project made by the c4dpy stand-in) and as FBX for Unreal.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "model_export/finish.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace velmora::model_export {
namespace {

namespace fs = std::filesystem;
using records::ExportFormat;
using records::ExportTarget;

const fs::path stiletto = fs::path(VELMORA_SOURCE_DIR) / "web/dist/assets/stiletto.glb";
const fs::path standin = fs::path(VELMORA_SOURCE_DIR) / "tools/c4dpy-standin/c4dpy";

Result<fs::path> export_stiletto(const fs::path& destination, ExportFormat format, ExportTarget profile,
                                 bool cinema_project = false) {
  records::ExportRequest request;
  request.name = "Stiletto";
  request.format = format;
  request.material_profile = profile;
  request.cinema_project = cinema_project;
  request.files.push_back({"Stiletto"});
  auto session = begin_export_operation(destination, request, fs::path("/usr/bin/blender"), [] {
    return std::vector<CinemaInstall>{{"2024", standin}};
  });
  if (!session) return fail(session.error());
  testing::write_file((*session)->work_dir / "0.glb", testing::read_file(stiletto));
  (*session)->files[0].staged = true;
  return finish_export_operation(**session, [](std::string_view, std::uint64_t, std::uint64_t) {});
}

nlohmann::json read_json(const fs::path& path) { return nlohmann::json::parse(testing::read_file(path)); }

TEST(BlenderFinish, FbxDaeAndUnrealOutputs) {
  testing::TempDir dir;
  testing::ScopedEnv mode("VELMORA_C4DPY_MODE", std::nullopt);
  auto fbx = export_stiletto(dir.path(), ExportFormat::fbx, ExportTarget::cinema4d_standard);
  ASSERT_TRUE(fbx) << fbx.error();
  EXPECT_TRUE(testing::read_file(*fbx / "Stiletto.fbx").starts_with("Kaydara FBX Binary"));
  std::vector<std::string> keys;
  for (const auto& entry : read_json(*fbx / "Stiletto Materials.json").get<std::map<std::string, nlohmann::json>>())
    keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"images", "materials", "samplers", "textures", "velmoraC4d", "velmoraPbr",
                                            "velmoraTimeline"}));
  EXPECT_TRUE(fs::exists(*fbx / "Stiletto Textures/001_BaseColor.png"));

  auto dae = export_stiletto(dir.path(), ExportFormat::dae, ExportTarget::cinema4d_standard, true);
  ASSERT_TRUE(dae) << dae.error();
  EXPECT_EQ(dae->filename(), "Stiletto (2)");
  const std::string text = testing::read_file(*dae / "Stiletto.dae");
  EXPECT_NE(text.find("<unit name=\"centimeter\" meter=\"0.01\" />"), std::string::npos);
  EXPECT_NE(text.find("tex/01-001_BaseColor.png"), std::string::npos);
  EXPECT_TRUE(fs::exists(*dae / "tex/01-001_BaseColor.png"));
  EXPECT_TRUE(testing::read_file(*dae / "Stiletto.c4d").starts_with("C4D-STUB\n"));
  const auto material = read_json(*dae / "Stiletto Materials.json")["materials"][0];
  EXPECT_EQ(material["name"], "VL_M0000");
  EXPECT_TRUE(material["extras"].contains("velmoraOriginalName"));
  for (const char* name : {"Velmora Import DAE.py", "Velmora Materials.py"}) {
    auto compiled = testing::run_process({"/usr/bin/python3", "-c",
                                          "import sys; compile(open(sys.argv[1], 'rb').read(), sys.argv[1], 'exec')",
                                          (*dae / name).string()});
    EXPECT_EQ(compiled.exit_code, 0) << name << compiled.err;
  }
  EXPECT_TRUE(fs::exists(*dae / "Read me.txt"));

  // Blender reads both back with one mesh each, the DAE at the glTF's size.
  const nlohmann::json checks = {{{"file", (*fbx / "Stiletto.fbx").string()}},
                                 {{"file", (*dae / "Stiletto.dae").string()}},
                                 {{"file", stiletto.string()}}};
  testing::write_file(dir.path() / "checks.json", checks.dump());
  auto reimport =
      testing::run_process({"/usr/bin/blender", "--background", "--factory-startup", "--python-exit-code", "1",
                            "--python", std::string(VELMORA_SOURCE_DIR) + "/tests/model_export/blender/check.py", "--",
                            "unused", (dir.path() / "checks.json").string(), (dir.path() / "facts.json").string()});
  ASSERT_EQ(reimport.exit_code, 0) << reimport.out << reimport.err;
  const auto facts = read_json(dir.path() / "facts.json");
  EXPECT_EQ(facts[0]["meshes"], 1);
  EXPECT_EQ(facts[1]["meshes"], 1);
  EXPECT_EQ(facts[1]["dimensions"], facts[2]["dimensions"]);

  auto unreal = export_stiletto(dir.path(), ExportFormat::fbx, ExportTarget::unreal_engine_5);
  ASSERT_TRUE(unreal) << unreal.error();
  EXPECT_EQ(read_json(*unreal / "Stiletto Materials.json")["velmoraUnreal"],
            nlohmann::json::parse(R"({"animated":false,"minimumEngineVersion":"5.6","skeletal":false,"version":1})"));
}

TEST(BlenderFinish, ACinemaErrorKeepsTheDestinationEmpty) {
  testing::TempDir dir;
  testing::ScopedEnv mode("VELMORA_C4DPY_MODE", "importer-error");
  auto dae = export_stiletto(dir.path(), ExportFormat::dae, ExportTarget::cinema4d_standard, true);
  ASSERT_FALSE(dae);
  EXPECT_EQ(dae.error(), "Cinema 4D: ImportFailure('Cinema 4D could not import the DAE file.')");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace velmora::model_export
