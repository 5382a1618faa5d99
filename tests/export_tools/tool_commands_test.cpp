// The export-tool commands end to end through velmora-ipc, with stand-in Blenders and a QA folder.
#include <gtest/gtest.h>

#include <map>

#include "export_tools/blender_fixture.h"
#include "platform/registry.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The command-line program under test, taken from the build folder.
const std::string ipc = std::string(VELMORA_BINARY_DIR) + "/tools/ipc/velmora-ipc";

class ToolCommandsTest : public ::testing::Test {
 protected:
  ToolCommandsTest() { fs::create_directories(qa_); }

  // Runs the program with args after its path. HOME and VELMORA_QA_DATA_DIR are added to env, but
  // std::map::insert keeps any value the caller already gave for them.
  testing::ProcessResult call(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), ipc);
    env.insert({{"HOME", home_.path().string()}, {"VELMORA_QA_DATA_DIR", qa_.string()}});
    return testing::run_process(args, env,
                                {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "BLENDER_PATH", "VELMORA_C4D_R21_PATH"});
  }

  // A Blender whose probe answers at once, so that no case waits on a cold Blender's start; its path.
  std::string quick_blender() {
    // Returned in canonical form because the tests compare the reported path as a string.
    const fs::path blender = home_.path() / "tool/blender";
    testing::write_quickly_probed_blender(blender);
    return fs::canonical(blender).string();
  }

  static std::string tool_of(const std::string& path) {
    // The JSON the quick program is expected to produce: version 3.4.1 with both exporters.
    return R"({"path":")" + path + R"(","version":"3.4.1","fbx":true,"dae":true})";
  }

  // Answers are used one per dialog, in order; as the choosing test shows, an answer without a
  // path acts as a cancel.
  void answer_dialogs(const std::string& answers) { write_file(qa_ / "qa-dialog-answers.json", answers); }

  // Reads the saved choice through the registry layer, under the .config folder in home_, which is
  // the child's HOME. A missing key or value gives nullopt.
  std::optional<std::string> saved_choice() {
    testing::ScopedEnv config("XDG_CONFIG_HOME", (home_.path() / ".config").string());
    auto key = platform::open_registry_key(platform::RegistryRoot::current_user, "Software\\Velmora", 0,
                                           platform::registry_access::key_read);
    if (!key) return std::nullopt;
    auto value = platform::read_registry_value(*key, "ExportBlenderPath");
    if (!value) return std::nullopt;
    return *value;
  }

  TempDir home_;
  TempDir data_;
  fs::path qa_ = data_.path() / "velmora-qa-tools";
};

// For the startup window, each of the four commands prints the refusal and exits 1. The dialog
// log, the opened-links file and the saved choice all stay absent, so nothing ran before the
// check.
TEST_F(ToolCommandsTest, EveryCommandRefusesAnyWindowButMainBeforeDoingAnything) {
  answer_dialogs(R"([{"dialog":"blender","path":"/usr/bin/blender"},{"dialog":"folder","path":"/tmp"}])");
  const std::pair<std::string, std::string> calls[] = {{"model_export_formats", R"({"refresh":true})"},
                                                       {"choose_export_blender", "{}"},
                                                       {"reset_export_blender", "{}"},
                                                       {"open_blender_download", R"({"collada":false})"}};
  for (const auto& [command, args] : calls) {
    auto result = call({"--window", "startup", command, args});
    EXPECT_EQ(result.out, "Export settings are available in the main window.\n") << command;
    EXPECT_EQ(result.exit_code, 1) << command;
  }
  auto install = call({"--window", "startup", "install_unreal_importer", R"({"english":true})"});
  EXPECT_EQ(install.out, "Export is available in the main window.\n");
  EXPECT_FALSE(fs::exists(qa_ / "qa-dialog-log.jsonl"));
  EXPECT_FALSE(fs::exists(qa_ / "qa-opened-links.txt"));
  EXPECT_FALSE(saved_choice());
}

// The first Blender found with both exporters ends the search.
TEST_F(ToolCommandsTest, FormatsReportTheBlenderFound) {
  // BLENDER_PATH reaches the quick program, which fills both roles and the detected list.
  const std::string blender = quick_blender();
  const std::string tool = tool_of(blender);
  auto result = call({"model_export_formats", R"({"refresh":true})"}, {{"BLENDER_PATH", blender}});
  EXPECT_EQ(result.out, R"({"blender":true,"fbx":true,"dae":true,"cinemaR21":false,"cinemaVersions":[],"fbxTool":)" +
                            tool + R"(,"daeTool":)" + tool + R"(,"detected":[)" + tool +
                            R"(],"manualPath":null,"warnings":[]})"
                            "\n");
  EXPECT_EQ(result.exit_code, 0);
}

// The first answer saves the path and shows it as manualPath. The pathless second answer prints
// null and keeps the choice. Reset clears both and searches again.
TEST_F(ToolCommandsTest, ChoosingStoresTheChoiceCancellingChangesNothingAndResetForgetsIt) {
  const std::string blender = quick_blender();
  answer_dialogs(R"([{"dialog":"blender","path":")" + blender + R"("},{"dialog":"blender"}])");
  auto chosen = call({"choose_export_blender"});
  EXPECT_EQ(chosen.exit_code, 0) << chosen.out;
  EXPECT_NE(
      chosen.out.find(R"("detected":[)" + tool_of(blender) + R"(],"manualPath":")" + blender + R"(","warnings":[]})"),
      std::string::npos)
      << chosen.out;
  EXPECT_EQ(saved_choice(), blender);

  auto cancelled = call({"choose_export_blender"});
  EXPECT_EQ(cancelled.out, "null\n");
  EXPECT_EQ(saved_choice(), blender);

  // The new search stops at the same Blender, now found through BLENDER_PATH.
  auto reset = call({"reset_export_blender"}, {{"BLENDER_PATH", blender}});
  EXPECT_NE(reset.out.find(R"("manualPath":null)"), std::string::npos) << reset.out;
  EXPECT_FALSE(saved_choice());
}

// The first answer is a script that exits 3, so its probe fails. The second path does not exist
// and is refused with another message. Neither is saved.
TEST_F(ToolCommandsTest, ChoosingAProgramThatIsNotBlenderSavesNothing) {
  write_file(home_.path() / "fake/blender", "#!/bin/sh\nexit 3\n");
  fs::permissions(home_.path() / "fake/blender", fs::perms::owner_all);
  answer_dialogs(R"([{"dialog":"blender","path":")" + (home_.path() / "fake/blender").string() +
                 R"("},{"dialog":"blender","path":")" + (home_.path() / "fake/blender.exe").string() + R"("}])");
  EXPECT_EQ(call({"choose_export_blender"}).out,
            "Blender could not start in background mode. Check its installation and try again.\n");
  EXPECT_EQ(call({"choose_export_blender"}).out, "Choose the installed blender file.\n");
  EXPECT_FALSE(saved_choice());
}

// Each call prints null and appends its page to qa-opened-links.txt in call order; collada=true
// picks a different page.
TEST_F(ToolCommandsTest, DownloadPagesAreOpenedThroughTheQaLinkFile) {
  EXPECT_EQ(call({"open_blender_download", R"({"collada":false})"}).out, "null\n");
  auto collada = call({"open_blender_download", R"({"collada":true})"});
  EXPECT_EQ(collada.out, "null\n");
  EXPECT_EQ(collada.exit_code, 0);
  EXPECT_EQ(read_file(qa_ / "qa-opened-links.txt"),
            "https://www.blender.org/download/\nhttps://www.blender.org/download/lts/4-5/\n");
}

}  // namespace
}  // namespace velmora
