// Export sessions through velmora-ipc with Debian's Blender and the carried scripts: the stiletto
// exported as FBX, as DAE for Cinema 4D, as FBX for Unreal and as DAE with a Cinema 4D project made
// by the c4dpy stand-in, which the program finds as "Maxon Cinema 4D 2024" in the home folder.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "export_tools/blender_fixture.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Each line of a calls file is one JSON call and gets one line on standard output, so the tests
// find each answer by its call's position.
const std::string ipc = std::string(VELMORA_BINARY_DIR) + "/tools/ipc/velmora-ipc";
const fs::path stiletto = fs::path(VELMORA_SOURCE_DIR) / "web/dist/assets/stiletto.glb";
// Linked into the fake home by ExportRun; its behaviour is chosen by VELMORA_C4DPY_MODE, which
// exports sets only when a mode is given.
const fs::path standin = fs::path(VELMORA_SOURCE_DIR) / "tools/c4dpy-standin/c4dpy";

// Throws the nlohmann parse error on malformed text, which fails the calling test.
nlohmann::json read_json(const fs::path& path) { return nlohmann::json::parse(testing::read_file(path)); }

// Splits on '\n' and drops any text after the last newline: "a\nb" gives {"a"}, while "a\n\n"
// gives {"a", ""}, so a counted answer must end with its newline.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// A QA folder answering every folder dialog with D, and a home holding the stand-in c4dpy.
struct ExportRun {
  // Declared first because the path members below are initialised from root.path() in declaration
  // order.
  testing::TempDir root;
  fs::path data = root.path() / "velmora-qa-export";
  fs::path home = root.path() / "home";
  fs::path destination = root.path() / "D";

  ExportRun() {
    fs::create_directories(data);
    fs::create_directories(home / "Maxon Cinema 4D 2024");
    fs::create_symlink(standin, home / "Maxon Cinema 4D 2024/c4dpy");
    fs::create_directories(destination);
  }

  // Each export is begun, sent the stiletto as its one file and finished, in one velmora-ipc run.
  testing::ProcessResult exports(const std::vector<nlohmann::json>& requests, std::optional<std::string> mode) {
    // One folder answer per request, in request order, so each begin takes the next one.
    nlohmann::json answers = nlohmann::json::array();
    std::string calls;
    // A session id is "@" and its begin's 1-based line in the calls file, and each request adds
    // three calls, so four requests give @1, @4, @7 and @10; the same number names the progress
    // channel.
    int line = 1;
    // Taken by value so that setting name and files leaves the caller's list unchanged.
    for (auto request : requests) {
      answers.push_back({{"dialog", "folder"}, {"path", destination.string()}});
      request["name"] = "Stiletto";
      // One file, named like the export, whose only part is index 0 below.
      request["files"] = nlohmann::json::array({{{"name", "Stiletto"}}});
      const std::string session = "@" + std::to_string(line);
      calls += nlohmann::json{{"command", "begin_model_export"}, {"args", {{"request", request}}}}.dump() + "\n";
      // The body is the path of the GLB on disk, sent as part 0 of this session.
      calls += nlohmann::json{{"command", "write_export_glb"},
                              {"body", stiletto.string()},
                              {"headers", {{"x-velmora-export", session}, {"x-velmora-part", "0"}}}}
                   .dump() +
               "\n";
      calls += nlohmann::json{{"command", "finish_model_export"},
                              {"args", {{"id", session}, {"progress", {{"__velmoraChannel", line}}}}}}
                   .dump() +
               "\n";
      line += 3;
    }
    testing::write_file(root.path() / "calls.jsonl", calls);
    // The discovery gives Blender's probe 15 s, which a cold Blender on a loaded machine can miss: the
    // probe is answered at once, and the conversions run in Debian's Blender.
    const fs::path blender = root.path() / "tool/blender";
    testing::write_quickly_probed_blender(blender);
    std::map<std::string, std::string> env = {
        {"VELMORA_QA_DATA_DIR", data.string()}, {"HOME", home.string()}, {"BLENDER_PATH", blender.string()}};
    if (mode) env["VELMORA_C4DPY_MODE"] = *mode;
    // The answers must be in the data folder before the run, since every begin here opens a folder
    // dialog.
    testing::write_file(data / "qa-dialog-answers.json", answers.dump());
    return testing::run_process({ipc, "--calls", (root.path() / "calls.jsonl").string()}, env,
                                {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "VELMORA_C4D_R21_PATH", "VELMORA_C4DPY_MODE"});
  }
};

// All four requests export the same name into D, so each later one gets the next free suffix, from
// " (2)" up to " (4)".
TEST(BlenderFinish, FbxDaeUnrealAndCinemaProjectInOneRun) {
  ExportRun run;
  auto result = run.exports({{{"format", "fbx"}},
                             {{"format", "dae"}, {"materialProfile", "cinema4d-standard"}},
                             {{"format", "fbx"}, {"materialProfile", "unreal-engine-5"}},
                             {{"format", "dae"},
                              {"materialProfile", "cinema4d-standard"},
                              {"cinemaProject", true},
                              {"cinemaVersion", "2024"}}},
                            std::nullopt);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  // Canonical because the answers carry D's resolved path, which can differ from the temporary
  // path as given.
  const std::string d = fs::canonical(run.destination).string();
  const auto out = lines_of(result.out);
  // Twelve lines for four requests of three calls each; the finish answers sit at 2, 5, 8 and 11.
  ASSERT_EQ(out.size(), 12u) << result.out;
  EXPECT_EQ(out[2], "\"" + d + "/Stiletto\"");
  EXPECT_EQ(out[5], "\"" + d + "/Stiletto (2)\"");
  EXPECT_EQ(out[8], "\"" + d + "/Stiletto (3)\"");
  EXPECT_EQ(out[11], "\"" + d + "/Stiletto (4)\"");
  const fs::path fbx = run.destination / "Stiletto";
  const fs::path dae = run.destination / "Stiletto (2)";
  const fs::path unreal = run.destination / "Stiletto (3)";
  const fs::path project = run.destination / "Stiletto (4)";

  EXPECT_TRUE(testing::read_file(fbx / "Stiletto.fbx").starts_with("Kaydara FBX Binary"));
  std::vector<std::string> keys;
  // Read as std::map so the keys come out sorted; the list must match exactly, so a missing or
  // extra top-level section fails.
  for (const auto& entry : read_json(fbx / "Stiletto Materials.json").get<std::map<std::string, nlohmann::json>>())
    keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"images", "materials", "samplers", "textures", "velmoraC4d", "velmoraPbr",
                                            "velmoraTimeline"}));
  EXPECT_TRUE(fs::exists(fbx / "Stiletto Textures/001_BaseColor.png"));

  const std::string text = testing::read_file(dae / "Stiletto.dae");
  // The DAE states centimetres as its unit and refers to its texture by the path under tex/ that
  // also exists on disk.
  EXPECT_NE(text.find("<unit name=\"centimeter\" meter=\"0.01\" />"), std::string::npos);
  EXPECT_NE(text.find("tex/01-001_BaseColor.png"), std::string::npos);
  EXPECT_TRUE(fs::exists(dae / "tex/01-001_BaseColor.png"));
  // The first material is renamed VL_M0000 and keeps its earlier name under extras.
  const auto material = read_json(dae / "Stiletto Materials.json")["materials"][0];
  EXPECT_EQ(material["name"], "VL_M0000");
  EXPECT_TRUE(material["extras"].contains("velmoraOriginalName"));
  for (const char* name : {"Velmora Import DAE.py", "Velmora Materials.py"}) {
    // py_compile only checks that each carried script parses with the system python3; nothing runs
    // them.
    auto compiled = testing::run_process({"/usr/bin/python3", "-m", "py_compile", (dae / name).string()});
    EXPECT_EQ(compiled.exit_code, 0) << name << compiled.err;
  }
  EXPECT_TRUE(fs::exists(dae / "Read me.txt"));
  // Without cinemaProject no project file is made.
  EXPECT_FALSE(fs::exists(dae / "Stiletto.c4d"));

  EXPECT_TRUE(fs::exists(unreal / "Velmora Import Unreal.py"));
  EXPECT_TRUE(fs::exists(unreal / "Read me.txt"));
  // Compared as whole JSON values, so the order of keys in the file does not matter.
  EXPECT_EQ(read_json(unreal / "Stiletto Materials.json")["velmoraUnreal"],
            nlohmann::json::parse(R"({"animated":false,"minimumEngineVersion":"5.6","skeletal":false,"version":1})"));

  EXPECT_TRUE(testing::read_file(project / "Stiletto.c4d").starts_with("C4D-STUB\n"));
  EXPECT_TRUE(fs::exists(project / "Stiletto.dae"));

  // One Blender start reads the outputs back: one mesh each, the DAE at the glTF's size, and the
  // Unreal FBX's material under its exported name.
  const nlohmann::json checks = {{{"file", (fbx / "Stiletto.fbx").string()}},
                                 {{"file", (dae / "Stiletto.dae").string()}},
                                 {{"file", (unreal / "Stiletto.fbx").string()}},
                                 {{"file", stiletto.string()}}};
  // The glTF source is listed last, so facts[3] gives the reference size that the DAE's is
  // compared with.
  testing::write_file(run.root.path() / "checks.json", checks.dump());
  // --python-exit-code 1 turns a Python error into exit code 1, and the arguments after "--" go to
  // check.py: a placeholder, the checks file and the facts file.
  auto reimport = testing::run_process(
      {"/usr/bin/blender", "--background", "--factory-startup", "--python-exit-code", "1", "--python",
       std::string(VELMORA_SOURCE_DIR) + "/tests/model_export/blender/check.py", "--", "unused",
       (run.root.path() / "checks.json").string(), (run.root.path() / "facts.json").string()});
  ASSERT_EQ(reimport.exit_code, 0) << reimport.out << reimport.err;
  // facts holds one entry per check, in the order of checks.
  const auto facts = read_json(run.root.path() / "facts.json");
  EXPECT_EQ(facts[0]["meshes"], 1);
  EXPECT_EQ(facts[1]["meshes"], 1);
  EXPECT_EQ(facts[1]["dimensions"], facts[3]["dimensions"]);
  EXPECT_EQ(facts[2]["materials"], nlohmann::json::array({"VL_M0000"}));
}

TEST(BlenderFinish, ACinemaErrorReachesTheCallerAndNothingReachesTheDestination) {
  ExportRun run;
  auto result = run.exports({{{"format", "dae"},
                              {"materialProfile", "cinema4d-standard"},
                              {"cinemaProject", true},
                              {"cinemaVersion", "2024"}}},
                            "importer-error");
  const auto out = lines_of(result.out);
  // Three lines: the begin, the part and the failed finish.
  ASSERT_EQ(out.size(), 3u) << result.out << result.err;
  EXPECT_EQ(out[2], "error: Cinema 4D: ImportFailure('Cinema 4D could not import the DAE file.')");
  // A single failed call is enough for the run to exit 1.
  EXPECT_EQ(result.exit_code, 1);
  // The failed project keeps the whole result out of D, not only the project file.
  EXPECT_TRUE(fs::is_empty(run.destination));
}

}  // namespace
}  // namespace velmora
