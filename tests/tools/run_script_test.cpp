// `make run`'s script (tools/run/run.sh) over a build folder of links: the real QA caller and
// fake game (written without --full, for speed), and a stand-in program that records how it was
// started.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/test_files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_script;

// run.sh gets the build folder as its first argument. The folder built in SetUp holds only the
// programs the script starts.
const std::string run_script = std::string(VELMORA_SOURCE_DIR) + "/tools/run/run.sh";
// Joined to a home folder for a Steam installation, and to demo/game for the demo's own
// installation.
const fs::path game_archive =
    ".local/share/Steam/steamapps/common/Counter-Strike Global Offensive/game/csgo/pak01_dir.vpk";

class RunScriptTest : public ::testing::Test {
 protected:
  // Builds a build folder holding a link to the real velmora-ipc, a fake-game wrapper and a
  // recording script at src/velmora. The wrapper drops its first argument with shift and hands the
  // rest to the real fake game.
  void SetUp() override {
    fs::create_directories(build() / "src");
    fs::create_directories(build() / "tools/ipc");
    fs::create_directories(home());
    fs::create_symlink(std::string(VELMORA_BINARY_DIR) + "/tools/ipc/velmora-ipc", build() / "tools/ipc/velmora-ipc");
    // Each write of the installation is counted.
    write_script(build() / "tools/fake-game/velmora-fake-game",
                 "echo written >> '" + (root_.path() / "writes").string() + "'\nshift\nexec '" +
                     std::string(VELMORA_BINARY_DIR) + "/tools/fake-game/velmora-fake-game' \"$@\"\n");
    // The recording script writes the arguments it got, HOME, XDG_RUNTIME_DIR and XDG_DATA_HOME to
    // the started file. When XDG_DATA_HOME is absent it writes the word unset, so a test can see
    // exactly how the program was started.
    write_script(
        build() / "src/velmora",
        "{ printf 'args:%s\\n' \"$*\"; printf 'HOME=%s\\n' \"$HOME\"; printf 'RUNTIME=%s\\n' \"$XDG_RUNTIME_DIR\"; "
        "printf 'DATA=%s\\n' \"${XDG_DATA_HOME-unset}\"; } > '" +
            started().string() + "'\n");
  }

  fs::path build() const { return root_.path() / "build"; }
  fs::path home() const { return root_.path() / "home"; }
  fs::path demo() const { return build() / "demo"; }
  fs::path started() const { return root_.path() / "started"; }
  // Each wrapper call appends one line to writes, so the line count is the number of times the
  // installation was written.
  int writes() const {
    const std::string text = read_file(root_.path() / "writes");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  // The run gets a private HOME and XDG_RUNTIME_DIR, and the caller's XDG folders and Velmora QA
  // and demo variables are removed. This way nothing outside the test folder steers which
  // installation the script picks.
  testing::ProcessResult run() {
    return testing::run_process(
        {run_script, build().string(), "--user-arg"},
        {{"HOME", home().string()}, {"XDG_RUNTIME_DIR", (root_.path() / "runtime").string()}},
        {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "VELMORA_QA_DATA_DIR", "VELMORA_DEMO_DIR"});
  }

  testing::TempDir root_;
};

TEST_F(RunScriptTest, WithoutAnInstallationADemoRunsOnSyntheticFilesKeptInTheBuildFolder) {
  auto first = run();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // The demo announces itself in exactly one line of output.
  EXPECT_TRUE(first.out.starts_with("Velmora demo on synthetic game files")) << first.out;
  EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 1) << first.out;
  // Demo starts add --first-model-source=local before the user's argument and run with HOME and
  // XDG_RUNTIME_DIR moved inside build/demo.
  EXPECT_EQ(read_file(started()), "args:--first-model-source=local --user-arg\nHOME=" + (demo() / "home").string() +
                                      "\nRUNTIME=" + (demo() / "run").string() + "\nDATA=unset\n");
  EXPECT_TRUE(fs::exists(demo() / "game" / game_archive));
  // The user's home is left as it was.
  EXPECT_TRUE(fs::is_empty(home()));

  // A second start reuses the installation.
  ASSERT_EQ(run().exit_code, 0);
  // The second run found the completed installation, so the wrapper has still run only once in
  // total.
  EXPECT_EQ(writes(), 1);

  // A half-written installation (no completion mark), one that lost its archive and a stage left
  // by an interrupted write are each replaced.
  fs::remove(demo() / "game/.velmora-demo-complete");
  ASSERT_EQ(run().exit_code, 0);
  EXPECT_EQ(writes(), 2);
  // Losing the archive and leaving a game.stage-1 folder beside it must lead to one more write.
  // After that write the archive is back and the stage folder is gone.
  fs::remove(demo() / "game" / game_archive);
  fs::create_directories(demo() / "game.stage-1");
  ASSERT_EQ(run().exit_code, 0);
  EXPECT_EQ(writes(), 3);
  EXPECT_TRUE(fs::exists(demo() / "game" / game_archive));
  EXPECT_FALSE(fs::exists(demo() / "game.stage-1"));
  EXPECT_TRUE(fs::is_empty(home()));
}

TEST_F(RunScriptTest, WithAnInstallationFoundThroughSteamTheProgramStartsAsAUserWouldStartIt) {
  // Writing the fake game into the private home gives the script a Steam installation to find, so
  // no demo is built.
  auto game =
      testing::run_process({std::string(VELMORA_BINARY_DIR) + "/tools/fake-game/velmora-fake-game", home().string()});
  ASSERT_EQ(game.exit_code, 0) << game.err;
  auto started_run = run();
  ASSERT_EQ(started_run.exit_code, 0) << started_run.err;
  EXPECT_EQ(started_run.out, "");
  // Here the program gets only the user's argument and the unchanged HOME and runtime folder.
  EXPECT_EQ(read_file(started()), "args:--user-arg\nHOME=" + home().string() +
                                      "\nRUNTIME=" + (root_.path() / "runtime").string() + "\nDATA=unset\n");
  EXPECT_FALSE(fs::exists(demo()));
  EXPECT_EQ(writes(), 0);
}

}  // namespace
}  // namespace velmora
