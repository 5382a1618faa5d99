// The export-tool commands end to end through velmora-ipc, with Debian's Blender and a QA folder.
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string ipc = std::string(VELMORA_BINARY_DIR) + "/tools/ipc/velmora-ipc";

const std::string debian_tool = R"({"path":"/usr/bin/blender","version":"3.4.1","fbx":true,"dae":true})";

class ToolCommandsTest : public ::testing::Test {
 protected:
  ToolCommandsTest() { fs::create_directories(qa_); }

  testing::ProcessResult call(std::vector<std::string> args) {
    args.insert(args.begin(), ipc);
    return testing::run_process(args, {{"HOME", home_.path().string()}, {"VELMORA_QA_DATA_DIR", qa_.string()}},
                                {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "BLENDER_PATH", "VELMORA_C4D_R21_PATH"});
  }

  void answer_dialogs(const std::string& answers) { write_file(qa_ / "qa-dialog-answers.json", answers); }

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

TEST_F(ToolCommandsTest, FormatsReportDebiansBlender) {
  auto result = call({"model_export_formats", R"({"refresh":true})"});
  EXPECT_EQ(result.out, R"({"blender":true,"fbx":true,"dae":true,"cinemaR21":false,"cinemaVersions":[],"fbxTool":)" +
                            debian_tool + R"(,"daeTool":)" + debian_tool + R"(,"detected":[)" + debian_tool +
                            R"(],"manualPath":null,"warnings":[]})"
                            "\n");
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(ToolCommandsTest, ChoosingStoresTheChoiceCancellingChangesNothingAndResetForgetsIt) {
  answer_dialogs(R"([{"dialog":"blender","path":"/usr/bin/blender"},{"dialog":"blender"}])");
  auto chosen = call({"choose_export_blender"});
  EXPECT_EQ(chosen.exit_code, 0) << chosen.out;
  EXPECT_NE(chosen.out.find(R"("detected":[)" + debian_tool + R"(],"manualPath":"/usr/bin/blender","warnings":[]})"),
            std::string::npos)
      << chosen.out;
  EXPECT_EQ(saved_choice(), "/usr/bin/blender");

  auto cancelled = call({"choose_export_blender"});
  EXPECT_EQ(cancelled.out, "null\n");
  EXPECT_EQ(saved_choice(), "/usr/bin/blender");

  auto reset = call({"reset_export_blender"});
  EXPECT_NE(reset.out.find(R"("manualPath":null)"), std::string::npos) << reset.out;
  EXPECT_FALSE(saved_choice());
}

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
