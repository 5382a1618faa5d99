/*
 * Runs export-tool discovery over a fake tree in a temporary folder. The fixture makes a root and
 * a home, points XDG_CONFIG_HOME there, and gives discover_blender a DiscoveryEnvironment whose
 * variable lookup reads a map that each test fills. Each probe of a program made by write_blender
 * appends its path to runs.log, so the lines show how many probes ran and in what order. Cases
 * cover candidate order, merging of repeated paths, role choice, warnings, the time limit, the
 * c4dpy search and the cached ExportDiscovery.
 */
#include "export_tools/discovery.h"

#include <gtest/gtest.h>

#include <map>

#include "export_tools/blender_choice.h"
#include "export_tools/blender_fixture.h"
#include "platform/registry.h"
#include "support/test_files.h"

namespace velmora {

using export_tools::blender_candidates;
using export_tools::capabilities_json;
using export_tools::choose_export_blender;
using export_tools::discover_blender;
using export_tools::discovery_unavailable_text;
using export_tools::DiscoveryEnvironment;
using export_tools::export_discovery_status;
using export_tools::ExportCapabilities;
using export_tools::ExportDiscovery;
using export_tools::ExportTool;
using export_tools::find_cinema4d_r21;
using export_tools::reset_export_blender;
using export_tools::saved_blender_choice;
using export_tools::saved_blender_path;
using export_tools::saved_choice_gone_text;
using export_tools::scan_time_limit_text;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::count_lines;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_blender;
using testing::write_file;

class DiscoveryTest : public ::testing::Test {
 protected:
  // dir_ is declared before config_, so the temporary folder exists before its path is used here.
  DiscoveryTest() : config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()) {
    fs::create_directories(root());
    fs::create_directories(home());
  }

  fs::path root() const { return dir_.path() / "root"; }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path runs() const { return dir_.path() / "runs.log"; }

  // The lambda copies variables_ by value, so edits to variables_ only reach environments built
  // afterwards; that is why the relative-path check calls environment() again.
  DiscoveryEnvironment environment() const {
    DiscoveryEnvironment environment;
    environment.system_root = root();
    environment.home = home();
    environment.variables = [variables = variables_](const char* name) -> std::optional<std::string> {
      auto found = variables.find(name);
      if (found == variables.end()) return std::nullopt;
      return found->second;
    };
    environment.steam_roots = steam_roots_;
    return environment;
  }

  ExportCapabilities discover(const std::optional<ExportTool>& initial = std::nullopt) {
    return discover_blender(
        environment(), [] { return std::chrono::steady_clock::now(); }, initial);
  }

  TempDir dir_;
  ScopedEnv config_;
  std::map<std::string, std::string> variables_;
  std::vector<fs::path> steam_roots_;
};

// With nothing to find, every flag is false, both tools are null and each list is empty.
TEST_F(DiscoveryTest, NothingAnywhereGivesTheEmptyReport) {
  EXPECT_EQ(capabilities_json(discover()),
            R"({"blender":false,"fbx":false,"dae":false,"cinemaR21":false,"cinemaVersions":[],"fbxTool":null,)"
            R"("daeTool":null,"detected":[],"manualPath":null,"warnings":[]})");
}

// Only the order of paths is checked: blender_candidates lists paths without probing them, so
// given/blender need not exist.
TEST_F(DiscoveryTest, CandidatesComeInTheirOrderAndRelativeEntriesAreLeftOut) {
  fs::create_directories(dir_.path() / "given");
  variables_["BLENDER_PATH"] = (dir_.path() / "given").string();
  // 'other' does not match the program's name in any letter case, so only the three matching
  // folders appear in expected.
  for (const char* name : {"blender-4.2", "Blender-4.5", "BLENDER", "other"})
    fs::create_directories(root() / "opt" / name);
  fs::create_directories(home() / "blender-3.6");
  steam_roots_ = {dir_.path() / "steam"};
  variables_["XDG_DATA_HOME"] = (dir_.path() / "data").string();
  // Only the Exec of the [Desktop Entry] group counts, not the action group's; the quotes are
  // removed and %f is dropped, giving /from desktop/blender.
  write_file(
      dir_.path() / "data/applications/blender.desktop",
      "[Desktop Action New]\nExec=/wrong/blender\n[Desktop Entry]\nName=Blender\nExec=\"/from desktop/blender\" %f\n");
  // Neither a bare command name in Exec nor the relative first entry of XDG_DATA_DIRS adds a
  // candidate.
  write_file(root() / "usr/share/applications/blender.desktop", "[Desktop Entry]\nExec=blender %f\n");
  variables_["XDG_DATA_DIRS"] = "relative/share:" + (root() / "usr/share").string();
  // The empty entry, '.' and 'bin' are relative and are dropped, leaving /bin and /usr/games.
  variables_["PATH"] = "/bin::.:bin:/usr/games";

  // The saved path leads, then BLENDER_PATH with the program name joined on, the matching /opt
  // folders, home, the fixed bin folders, the steam root, the desktop entry and PATH.
  const std::vector<fs::path> expected{
      "/saved/blender",
      dir_.path() / "given/blender",
      root() / "opt/blender-4.2/blender",
      root() / "opt/Blender-4.5/blender",
      root() / "opt/BLENDER/blender",
      home() / "blender-3.6/blender",
      root() / "usr/local/bin/blender",
      root() / "usr/bin/blender",
      home() / ".local/bin/blender",
      dir_.path() / "steam/steamapps/common/Blender/blender",
      "/from desktop/blender",
      "/bin/blender",
      "/usr/games/blender",
  };
  EXPECT_EQ(blender_candidates(environment(), "/saved/blender"), expected);

  variables_["BLENDER_PATH"] = "relative/blender";
  const auto without = blender_candidates(environment(), std::nullopt);
  EXPECT_EQ(std::count(without.begin(), without.end(), fs::path("relative/blender")), 0);
}

// real is reached through BLENDER_PATH, PATH, its own fixed folder and a symlink, yet it is probed
// once and listed once under its own path.
TEST_F(DiscoveryTest, OneFileReachedManyWaysIsProbedAndListedOnce) {
  const fs::path real = root() / "usr/bin/blender";
  write_blender(real, runs(), "4.2.0", true, false);
  fs::create_directories(root() / "opt/blender-link");
  fs::create_symlink(real, root() / "opt/blender-link/blender");
  fs::create_directories(root() / "usr/local/bin/blender");  // a folder: skipped without a warning
  variables_["BLENDER_PATH"] = real.string();
  variables_["PATH"] = (root() / "usr/bin").string();

  const ExportCapabilities report = discover();
  EXPECT_EQ(count_lines(runs()), 1);
  ASSERT_EQ(report.detected.size(), 1u);
  EXPECT_EQ(report.detected[0], (ExportTool{real.string(), "4.2.0", true, false}));
  EXPECT_TRUE(report.warnings.empty());
}

// The /opt candidate comes before usr/bin, so fbx_only is probed first and takes fbx. both then
// takes dae, and with both roles filled the scan ends before unused, which leaves two lines in
// runs.log.
TEST_F(DiscoveryTest, EachRoleGoesToTheFirstToolWithItAndTheScanStopsOnceBothAreKnown) {
  const fs::path fbx_only = root() / "opt/blender-5.0/blender";
  const fs::path both = root() / "usr/bin/blender";
  const fs::path unused = home() / ".local/bin/blender";
  write_blender(fbx_only, runs(), "5.0.0", true, false);
  write_blender(both, runs(), "4.5.1", true, true);
  write_blender(unused, runs(), "3.6.0", true, true);

  const ExportCapabilities report = discover();
  EXPECT_EQ(testing::read_file(runs()), fbx_only.string() + "\n" + both.string() + "\n");
  const ExportTool first{fbx_only.string(), "5.0.0", true, false};
  const ExportTool second{both.string(), "4.5.1", true, true};
  EXPECT_EQ(report.fbx_tool, first);
  EXPECT_EQ(report.dae_tool, second);
  EXPECT_EQ(report.detected, (std::vector<ExportTool>{first, second}));
  EXPECT_TRUE(report.blender && report.fbx && report.dae);
}

TEST_F(DiscoveryTest, ADeletedSavedChoiceWarnsAndTheScanGoesOn) {
  ASSERT_TRUE(saved_blender_path((dir_.path() / "gone/blender").string()));
  write_blender(root() / "usr/bin/blender", runs(), "4.2.0", true, true);

  const ExportCapabilities report = discover();
  // The missing saved path is still reported as manualPath beside a single warning, and the scan
  // still finds usr/bin's program.
  EXPECT_EQ(report.manual_path, (dir_.path() / "gone/blender").string());
  EXPECT_EQ(report.warnings, std::vector<std::string>{saved_choice_gone_text});
  ASSERT_EQ(report.detected.size(), 1u);
}

// The initial tool is listed without a run, even though /opt yields its path again. Because it
// lacks dae it does not end the scan, so usr/bin's script runs, and its exit status 1 becomes the
// background-mode warning.
TEST_F(DiscoveryTest, ProbeFailuresBecomeWarningsAndAnInitialToolIsNotProbedAgain) {
  write_blender(root() / "opt/blender-9/blender", runs(), "9.0", true, false);
  testing::write_script(root() / "usr/bin/blender", "exit 1\n");
  const ExportTool chosen{(root() / "opt/blender-9/blender").string(), "9.0", true, false};

  const ExportCapabilities report = discover(chosen);
  EXPECT_EQ(count_lines(runs()), 0);
  EXPECT_EQ(report.detected, std::vector<ExportTool>{chosen});
  EXPECT_EQ(report.warnings, std::vector<std::string>{
                                 "Blender could not start in background mode. Check its installation and try again."});
}

TEST_F(DiscoveryTest, TheScanStopsAtItsTimeLimitWithAWarning) {
  write_blender(root() / "opt/blender-2/blender", runs(), "2.0", true, false);
  write_blender(root() / "opt/blender-1/blender", runs(), "1.0", false, true);
  // Every look at the clock moves it on by 31 s: the first probe starts in time, the second does not.
  auto ticks = std::make_shared<int>(0);
  // One program is run and detected; the other is never probed, and the report carries only the
  // time-limit warning.
  const auto start = std::chrono::steady_clock::now();
  const ExportCapabilities report = discover_blender(
      environment(), [ticks, start] { return start + 31s * (*ticks)++; }, std::nullopt);
  EXPECT_EQ(count_lines(runs()), 1);
  EXPECT_EQ(report.detected.size(), 1u);
  EXPECT_EQ(report.warnings, std::vector<std::string>{scan_time_limit_text});
}

// A folder counts only with a c4dpy inside and in this letter case, so 2026 and the lower-case
// 2025 are left out. The R21 from VELMORA_C4D_R21_PATH and the R21 in home give one entry, which
// keeps the variable's path.
TEST_F(DiscoveryTest, CinemaInstallationsAreListedNewestFirstOncePerVersion) {
  write_file(dir_.path() / "r21/c4dpy", "");
  variables_["VELMORA_C4D_R21_PATH"] = (dir_.path() / "r21").string();
  write_file(root() / "opt/Maxon Cinema 4D 2024/c4dpy", "");
  write_file(root() / "opt/Maxon Cinema 4D 2026/readme", "");  // no c4dpy
  write_file(root() / "opt/maxon cinema 4d 2025/c4dpy", "");   // other letter case
  write_file(home() / "Maxon Cinema 4D R21/c4dpy", "");
  write_file(home() / "Maxon Cinema 4D 2024.4/c4dpy", "");

  const auto found = find_cinema4d_r21(environment());
  std::vector<std::string> versions;
  for (const auto& install : found) versions.push_back(install.version);
  EXPECT_EQ(versions, (std::vector<std::string>{"R21", "2024.4", "2024"}));
  EXPECT_EQ(found[0].c4dpy, dir_.path() / "r21/c4dpy");
  const ExportCapabilities report = discover();
  EXPECT_TRUE(report.cinema_r21);
  EXPECT_EQ(report.cinema_versions, versions);
}

// The clock moves only when the test moves it. At 0, 30 and 119 s the first scan is reused; at 120
// s a second probe runs; refresh=true forces a third.
TEST_F(DiscoveryTest, TheCacheIsReusedForTwoMinutesWhileItsFilesExist) {
  const fs::path blender = root() / "usr/bin/blender";
  write_blender(blender, runs(), "4.2.0", true, true);
  auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  ExportDiscovery discovery{environment(), [now] { return *now; }, {}, {}, {}};

  ASSERT_TRUE(export_discovery_status(discovery, false));
  *now += 30s;
  ASSERT_TRUE(export_discovery_status(discovery, false));
  *now += 89s;  // 119 s after the scan
  ASSERT_TRUE(export_discovery_status(discovery, false));
  EXPECT_EQ(count_lines(runs()), 1);
  *now += 1s;
  ASSERT_TRUE(export_discovery_status(discovery, false));
  EXPECT_EQ(count_lines(runs()), 2);
  ASSERT_TRUE(export_discovery_status(discovery, true));
  EXPECT_EQ(count_lines(runs()), 3);

  // Once the cached program is gone, the report is rebuilt within the two minutes and shows no
  // program.
  fs::remove(blender);
  auto after_removal = export_discovery_status(discovery, false);
  ASSERT_TRUE(after_removal);
  EXPECT_FALSE(after_removal->blender);
}

// The throw escapes the first scan. Afterwards, even with a working clock and a real program,
// status, reset and choose each return discovery_unavailable_text, and nothing is saved.
TEST_F(DiscoveryTest, AScanThatFailsLeavesDiscoveryUnavailableForGood) {
  auto broken = std::make_shared<bool>(true);
  ExportDiscovery discovery{environment(),
                            [broken] {
                              if (*broken) throw std::runtime_error("clock failed");
                              return std::chrono::steady_clock::now();
                            },
                            {},
                            {},
                            {}};
  EXPECT_THROW((void)export_discovery_status(discovery, true), std::runtime_error);
  *broken = false;
  EXPECT_EQ(export_discovery_status(discovery, false), fail(discovery_unavailable_text));
  EXPECT_EQ(reset_export_blender(discovery), fail(discovery_unavailable_text));
  const fs::path blender = root() / "usr/bin/blender";
  write_blender(blender, runs(), "4.2.0", true, true);
  auto chosen = choose_export_blender(discovery, [&] { return Result<std::optional<std::string>>(blender.string()); });
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error(), discovery_unavailable_text);
  EXPECT_FALSE(saved_blender_choice());
}

}  // namespace
}  // namespace velmora
