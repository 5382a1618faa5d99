/*
 * Runs run_export_tool on small shell scripts written into a TempDir to check success, failure,
 * time-outs, cancellation, progress and diagnostics. Each test uses a running ExportSession whose
 * work_dir is that folder and whose cancel flag another thread can change. The label passed in
 * names the process log, and "Cinema4D" also turns on watching for a first-run prompt. Progress is
 * read from a file the script replaces by rename, and only rising counts reach the callback.
 */
#include "model_export/tool_runner.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/test_files.h"

namespace velmora::model_export {
namespace {

namespace fs = std::filesystem;

// A session in the running state; its cancel flag is a shared atomic, so another thread can cancel
// while the tool runs.
ExportSession session_in(const fs::path& dir) {
  ExportSession session;
  session.id = "test";
  session.work_dir = dir;
  session.cancel = std::make_shared<std::atomic<CancelState>>(CancelState::running);
  return session;
}

// Writes body as a script named tool and returns a command that runs it with no arguments.
ToolCommand script(const fs::path& dir, const std::string& body) {
  testing::write_script(dir / "tool", body);
  return {dir / "tool", {}};
}

// Unlike part headers, surrounding whitespace and a trailing newline are allowed. A leading plus
// and leading zeros read, 2^64-1 is the largest, and anything else, including two numbers, gives
// no count.
TEST(ToolRunner, ProgressCounts) {
  const struct {
    std::string text;
    std::optional<std::uint64_t> count;
  } cases[] = {
      {" 3 \n", 3},
      {"+4", 4},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", {}},
      {"-1", {}},
      {"+", {}},
      {"", {}},
      {"3a", {}},
      {"x", {}},
      {"1 2", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_progress_count(c.text), c.count) << c.text;
}

// A zero exit is success. A non-zero exit is a result with success false, not an error. stdout and
// stderr are merged into diagnostics and into <label>-process.log in work_dir.
TEST(ToolRunner, ExitCodeDecidesSuccessNotTheRunner) {
  testing::TempDir dir;
  auto session = session_in(dir.path());
  auto ok = run_export_tool(session, script(dir.path(), "echo done\necho oops >&2\nexit 0\n"), "Blender", 10, {});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->success);
  EXPECT_EQ(ok->diagnostics, "done\noops\n");
  EXPECT_EQ(testing::read_file(dir.path() / "Blender-process.log"), "done\noops\n");
  auto failed = run_export_tool(session, script(dir.path(), "echo broken\nexit 1\n"), "Blender", 10, {});
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->success);
  // The log starts empty on every run.
  EXPECT_EQ(failed->diagnostics, "broken\n");
}

// A program that cannot be started is an error carrying the system's ENOENT text.
TEST(ToolRunner, MissingProgramIsTheSystemText) {
  testing::TempDir dir;
  auto session = session_in(dir.path());
  auto result = run_export_tool(session, {dir.path() / "absent", {}}, "Blender", 10, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such file or directory");
}

// The script starts a background sleep, writes its pid beside itself, and waits. Past the limit,
// the error starts with the stopped-responding text, and the background child must die too, which
// needs the whole process group signalled.
TEST(ToolRunner, TimeLimitStopsTheWholeGroup) {
  testing::TempDir dir;
  auto session = session_in(dir.path());
  auto result = run_export_tool(
      session, script(dir.path(), "sleep 60 &\necho $! > \"$(dirname \"$0\")/child\"\nwait\n"), "Blender", 2, {});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Blender stopped responding and was stopped. Try again, or export GLB/GLTF. "))
      << result.error();
  const pid_t child = std::stoi(testing::read_file(dir.path() / "child"));
  // The tool's own child went with it (its group is the tool's).
  bool gone = false;
  // Polls with signal 0 for up to about 3 s (300 × 10 ms), since the child may go a little after
  // the run returns.
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = ::kill(child, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

// Another thread cancels after 300 ms; exec makes the sleep the tool process itself.
TEST(ToolRunner, AbortStopsARunningTool) {
  testing::TempDir dir;
  auto session = session_in(dir.path());
  std::thread abort([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session.cancel->store(CancelState::cancelled);
  });
  // The 900 limit keeps the time-out from being what stops it.
  auto result = run_export_tool(session, script(dir.path(), "exec sleep 60\n"), "Blender", 900, {});
  abort.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Export cancelled.");
  // A cancelled session starts nothing.
  EXPECT_EQ(run_export_tool(session, script(dir.path(), "touch started\n"), "Blender", 10, {}).error(),
            "Export cancelled.");
  // The missing marker proves the second script never ran.
  EXPECT_FALSE(fs::exists(dir.path() / "started"));
}

// The script writes ' 3 ', 5, 3, x and +7 in turn, each renamed into place so no half-written line
// is read. The callback gets 3, 5 and 7: the repeated smaller 3 and the unreadable x are dropped.
TEST(ToolRunner, ReportsOnlyLargerCounts) {
  testing::TempDir dir;
  auto session = session_in(dir.path());
  std::vector<std::uint64_t> reported;
  const ToolProgress progress{dir.path() / "progress.txt", [&](std::uint64_t n) { reported.push_back(n); }};
  auto result = run_export_tool(session,
                                script(dir.path(),
                                       "cd \"$(dirname \"$0\")\"\n"
                                       "for n in ' 3 ' 5 3 x +7; do echo \"$n\" > progress.txt.new; "
                                       "mv progress.txt.new progress.txt; sleep 0.3; done\n"),
                                "Blender", 20, progress);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(reported, (std::vector<std::uint64_t>{3, 5, 7}));
}

// Only the output's tail is kept. 40000 two-byte é plus z is 80001 bytes, and the last 65536 of
// them start with the second byte of an é. That stray byte shows as U+FFFD, followed by 32767 é
// and z.
TEST(ToolRunner, DiagnosticsAreTheLastBytesEvenMidCharacter) {
  testing::TempDir dir;
  std::string log;
  for (int i = 0; i < 40000; ++i) log += "é";
  log += "z";
  testing::write_file(dir.path() / "log-source", log);
  auto session = session_in(dir.path());
  auto result =
      run_export_tool(session, script(dir.path(), "cat \"$(dirname \"$0\")/log-source\"\n"), "Blender", 10, {});
  ASSERT_TRUE(result);
  // EF BF BD is the UTF-8 encoding of U+FFFD.
  std::string expected = "\xEF\xBF\xBD";
  for (int i = 0; i < 32767; ++i) expected += "é";
  expected += "z";
  EXPECT_EQ(result->diagnostics, expected);
}

// Under "Cinema4D", a line with c4dpy_first_run_prompt fails the run with advice text despite a 30
// limit. Under "Blender" the same output is ordinary, and the run hits its 2 limit.
TEST(ToolRunner, FirstRunPromptIsWatchedForCinemaOnly) {
  testing::TempDir dir;
  auto session = session_in(dir.path());
  const std::string body = "echo 'starting'\necho '" + std::string(c4dpy_first_run_prompt) + ":'\nexec sleep 60\n";
  auto cinema = run_export_tool(session, script(dir.path(), body), "Cinema4D", 30, {});
  ASSERT_FALSE(cinema);
  EXPECT_TRUE(cinema.error().starts_with("Cinema 4D's command-line tool (c4dpy) must be opened once by itself"))
      << cinema.error();
  auto blender = run_export_tool(session, script(dir.path(), body), "Blender", 2, {});
  ASSERT_FALSE(blender);
  EXPECT_TRUE(blender.error().starts_with("Blender stopped responding")) << blender.error();
}

}  // namespace
}  // namespace velmora::model_export
