#include "export_tools/blender_probe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

#include "export_tools/blender_fixture.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace velmora {

using export_tools::background_failed_text;
using export_tools::choose_blender_text;
using export_tools::ExportTool;
using export_tools::invalid_report_text;
using export_tools::max_probe_log_bytes;
using export_tools::no_gltf_text;
using export_tools::no_report_text;
using export_tools::parse_blender_probe;
using export_tools::probe_blender;
using export_tools::start_failed_text;
using export_tools::too_much_output_text;
using export_tools::too_slow_text;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::probe_line;
using testing::TempDir;
using testing::write_file;
using testing::write_script;

// The temporary folder of the probes for one test, so that anything a probe leaves there shows.
class ProbeTemp {
 public:
  ProbeTemp() {
    fs::create_directory(folder_);
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", folder_.c_str(), 1);
  }
  ~ProbeTemp() {
    if (old_)
      ::setenv("TMPDIR", old_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  const fs::path& folder() const { return folder_; }
  bool left_something() const { return !fs::is_empty(folder_); }

 private:
  TempDir root_;
  fs::path folder_ = root_.path() / "tmp";
  std::optional<std::string> old_;
};

// Debian's Blender takes the first Python of its own version on the PATH it is given. It reports both
// exporters with a second Python of that version first on the user's PATH, as its conversion then
// works; given a Python without NumPy beside it, the probe fails as the conversion would. Blender's
// start is not what this case checks: a cold start on a loaded machine may miss any limit, so a probe
// that was too slow is made once more, when Blender's files are in memory.
TEST(BlenderProbeTest, DebiansBlenderReportsItsExportersOnlyWhereItsPythonHasWhatTheConversionImports) {
  TempDir dir;
  ProbeTemp temp;
  const auto made =
      testing::run_process({"/usr/bin/python3", std::string(VELMORA_SOURCE_DIR) + "/tests/support/second_python.py",
                            (dir.path() / "python").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const fs::path second_python = made.out.substr(0, made.out.find('\n'));
  // A Blender that lies beside that Python.
  write_script(second_python / "blender", "exec /usr/bin/blender \"$@\"\n");
  const std::string user_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  const struct {
    const char* name;
    fs::path blender;
    std::string path;
    Result<ExportTool> answer;
  } cases[] = {
      {"as started", "/usr/bin/blender", user_path, ExportTool{"/usr/bin/blender", "3.4.1", true, true}},
      {"a second Python first on PATH", "/usr/bin/blender", second_python.string() + ":" + user_path,
       ExportTool{"/usr/bin/blender", "3.4.1", true, true}},
      {"a Python without NumPy beside Blender", second_python / "blender", user_path, fail(background_failed_text)},
  };
  for (const auto& c : cases) {
    ::setenv("PATH", c.path.c_str(), 1);
    auto tool = probe_blender(c.blender, 120s);
    if (!tool && tool.error() == too_slow_text) tool = probe_blender(c.blender, 120s);
    EXPECT_EQ(tool, c.answer) << c.name << ": " << (tool ? tool->version : tool.error());
  }
  ::setenv("PATH", user_path.c_str(), 1);
  // Blender keeps its own temporary folder when a script ends it; no probe folder stays.
  for (const auto& entry : fs::directory_iterator(temp.folder()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("velmora-probe-")) << entry.path();
}

TEST(BlenderProbeTest, OnlyTheFirstTaggedLineOfTheOutputCounts) {
  const std::string report = R"({"version": "4.2.1", "gltf": true, "fbx": true, "dae": false})";
  const ExportTool expected{"/b/blender", "4.2.1", true, false};
  struct Case {
    std::string log;
    Result<ExportTool> answer;
  };
  const Case cases[] = {
      {"Blender 4.2\nread prefs\nVELMORA_EXPORT_TOOLS " + report + "\nVELMORA_EXPORT_TOOLS junk\n", expected},
      {"start\r\nVELMORA_EXPORT_TOOLS " + report + "\r\nBlender quit\r\n", expected},
      {"VELMORA_EXPORT_TOOLS   " + report + " \r", expected},
      {R"(VELMORA_EXPORT_TOOLS ["4.2.1", true, true, false])", expected},
      {R"(VELMORA_EXPORT_TOOLS {"version": "4.2.1", "gltf": true, "fbx": true, "dae": false, "extra": 1})", expected},
      {"VELMORA_EXPORT_TOOLS " + report + " trailing", fail(invalid_report_text)},
      {R"(VELMORA_EXPORT_TOOLS {"version": "4.2.1", "gltf": true, "fbx": true})", fail(invalid_report_text)},
      {"VELMORA_EXPORT_TOOLS " + std::string(200, '[') + std::string(200, ']'), fail(invalid_report_text)},
      {R"(VELMORA_EXPORT_TOOLS {"version": "4.2.1", "gltf": false, "fbx": true, "dae": true})", fail(no_gltf_text)},
      {"velmora_export_tools " + report + "\nVELMORA_EXPORT_TOOLS" + report, fail(no_report_text)},
      {"", fail(no_report_text)},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_blender_probe("/b/blender", c.log), c.answer) << c.log;
}

TEST(BlenderProbeTest, OnlyAnAbsoluteRegularFileNamedBlenderIsRun) {
  TempDir dir;
  const fs::path runs = dir.path() / "runs.log";
  testing::write_blender(dir.path() / "upper/BLENDER", runs, "4.0", true, true);
  for (const char* name : {"blender.com", "blender-launcher", "blender.exe"})
    testing::write_blender(dir.path() / name, runs, "4.0", true, true);
  fs::create_directories(dir.path() / "folder/blender");

  auto upper = probe_blender(dir.path() / "upper/BLENDER", 10s);
  ASSERT_TRUE(upper) << upper.error();
  EXPECT_EQ(upper->path, (dir.path() / "upper/BLENDER").string());
  for (const fs::path& refused :
       {fs::path("blender"), dir.path() / "blender.com", dir.path() / "blender-launcher", dir.path() / "blender.exe",
        dir.path() / "folder/blender", dir.path() / "none/blender"})
    EXPECT_EQ(probe_blender(refused, 10s), fail(choose_blender_text)) << refused;
  EXPECT_EQ(testing::count_lines(runs), 1);
}

TEST(BlenderProbeTest, EachFailureHasItsTextAndLeavesNoLog) {
  TempDir dir;
  ProbeTemp temp;
  const std::string megabyte_line = "printf '%1048576s' ''\n";
  struct Case {
    std::string name;
    std::string script;
    std::string answer;
  };
  const Case cases[] = {
      {"exits 1", "echo '" + probe_line("4", true, true) + "'; exit 1\n", background_failed_text},
      {"killed", "kill -9 $$\n", background_failed_text},
      {"report on stderr only", "echo '" + probe_line("4", true, true) + "' >&2\n", no_report_text},
      {"too much output", "echo '" + probe_line("4", true, true) + "'; " + megabyte_line, too_much_output_text},
      {"not UTF-8", "echo '" + probe_line("4", true, true) + "'; printf '\\377\\n'\n",
       "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    const fs::path blender = dir.path() / c.name / "blender";
    write_script(blender, c.script);
    auto tool = probe_blender(blender, 10s);
    ASSERT_FALSE(tool) << c.name;
    EXPECT_EQ(tool.error(), c.answer) << c.name;
  }
  // A log of exactly 1 MiB is still read.
  const std::string line = probe_line("4.1", true, true) + "\n";
  write_script(dir.path() / "full/blender", "echo '" + probe_line("4.1", true, true) + "'; printf '%" +
                                                std::to_string(max_probe_log_bytes - line.size()) + "s' ''\n");
  EXPECT_TRUE(probe_blender(dir.path() / "full/blender", 10s));
  // A file that cannot be executed does not start.
  write_file(dir.path() / "plain/blender", "not a program");
  EXPECT_EQ(probe_blender(dir.path() / "plain/blender", 10s), fail(start_failed_text));
  EXPECT_FALSE(temp.left_something());
}

TEST(BlenderProbeTest, AHangingBlenderIsKilledAtTheTimeLimit) {
  TempDir dir;
  ProbeTemp temp;
  write_script(dir.path() / "blender", "echo $$ > '" + (dir.path() / "pid").string() + "'\nexec sleep 30\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(probe_blender(dir.path() / "blender", 1s), fail(too_slow_text));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  const std::string pid = testing::read_file(dir.path() / "pid");
  ASSERT_FALSE(pid.empty()) << "the stand-in never ran";
  EXPECT_TRUE(testing::process_group_gone_soon(static_cast<pid_t>(std::stol(pid))));
  EXPECT_FALSE(temp.left_something());
}

// A probe killed outright leaves its folder, which the next probe removes. It keeps a live process's
// folder and, in a temporary folder that other users share, theirs; a link goes, not what it leads to.
TEST(BlenderProbeTest, TheNextProbeRemovesTheFolderOfAKilledOne) {
  TempDir dir;
  ProbeTemp temp;
  const fs::path started = dir.path() / "started";
  write_script(dir.path() / "hangs/blender", "touch '" + started.string() + "'\nexec sleep 30\n");
  const pid_t prober = ::fork();
  ASSERT_GE(prober, 0);
  if (prober == 0) {
    (void)probe_blender(dir.path() / "hangs/blender", 60s);
    ::_exit(0);
  }
  for (int i = 0; i < 1000 && !fs::exists(started); ++i) std::this_thread::sleep_for(10ms);
  ::kill(prober, SIGKILL);
  ::waitpid(prober, nullptr, 0);
  ASSERT_TRUE(fs::exists(started)) << "the stand-in never ran";
  ASSERT_FALSE(fs::is_empty(temp.folder())) << "the killed probe left nothing";

  const std::string ended = "velmora-probe-" + std::to_string(prober);
  const fs::path live = temp.folder() / ("velmora-probe-" + std::to_string(::getpid()) + "-1-1");
  const fs::path others = temp.folder() / (ended + "-2-2");
  fs::create_directory(live);
  fs::create_directory(others);
  const bool can_give_away = ::chown(others.c_str(), 65534, 65534) == 0;  // only as root
  write_file(dir.path() / "outside/kept", "");
  fs::create_directory_symlink(dir.path() / "outside", temp.folder() / (ended + "-3-3"));
  testing::write_blender(dir.path() / "works/blender", dir.path() / "runs", "4.1", true, true);
  ASSERT_TRUE(probe_blender(dir.path() / "works/blender", 10s));

  std::vector<fs::path> expected{live};
  if (can_give_away) expected.push_back(others);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(temp.folder())) left.push_back(entry.path());
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(fs::exists(dir.path() / "outside/kept"));
}

// The log lies in a folder of the probe's own, which goes with the log.
TEST(BlenderProbeTest, LogsLiveInAPrivateFolderThatGoesWithThem) {
  TempDir dir;
  ProbeTemp temp;
  const fs::path mode = dir.path() / "mode";
  write_script(dir.path() / "blender", "stat -c %a \"$(dirname \"$(readlink /proc/$$/fd/1)\")\" > '" + mode.string() +
                                           "'\necho '" + probe_line("4.1", true, true) + "'\n");
  ASSERT_TRUE(probe_blender(dir.path() / "blender", 10s));
  EXPECT_EQ(testing::read_file(mode), "700\n");
  EXPECT_FALSE(temp.left_something());
}

}  // namespace
}  // namespace velmora
