/*
 * Tests the program entry. Run-mode choice and UTF-8 checking are tested directly. The built
 * program is run as a child process with a controlled environment to check exit codes and messages
 * of the headless modes, the failure file, the fatal stop without a display and the
 * single-instance hand-over. Config-thread stack size and window command permissions are checked
 * too. TempDir folders carry the process id and are removed when each test ends.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

#include "app/app_config.h"
#include "app/app_entry.h"
#include "shell/single_instance.h"
#include "support/run_process.h"
#include "vps/vps_components.h"

namespace velmora {

using app::app_context;
using app::app_identifier;
using app::build_config_on_thread;
using app::choose_run_mode;
using app::config_thread_stack;
using app::is_valid_utf8;
using app::RunMode;
using headless_export::component_export_usage;
using vps::write_component_failure;

namespace {

TEST(RunModeTest, OnlyTheExactFirstArgumentSelectsAMode) {
  struct Case {
    std::vector<std::string> args;
    RunMode mode;
  };
  // Only an exact, case-sensitive first argument selects a headless mode; flags in later positions
  // never change the mode.
  const Case cases[] = {
      {{}, RunMode::Windowed},
      {{"--export-vps-components", "out"}, RunMode::ComponentExport},
      {{"--export-vps", "plan.json", "out"}, RunMode::PlanExport},
      {{"--EXPORT-VPS", "plan.json", "out"}, RunMode::Windowed},
      {{"velmora://import/x", "--export-vps"}, RunMode::Windowed},
      {{"--export-vps-components", "--export-vps"}, RunMode::ComponentExport},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_run_mode(c.args), c.mode);
}

TEST(RunModeTest, SectionMustBeValidText) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The empty string and Cyrillic text are valid; each rejected case is a malformed byte sequence.
  const Case cases[] = {{"pets", true},   {"", true},          {"анимации", true},      {"\xff", false},
                        {"a\xc3", false}, {"\xc0\xaf", false}, {"\xed\xa0\x80", false}, {"\xf4\x90\x80\x80", false}};
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

const std::string program = std::string(VELMORA_BINARY_DIR) + "/src/velmora";

struct TempDir {
  std::filesystem::path path;
  explicit TempDir(const std::string& name)
      : path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    // Owner permissions are restored first, so a folder a test made read-only can still be
    // removed.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(path);
  }
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The publishing modes run in an empty home: no game installation is found there.
const std::string no_game = "Архив установленной CS2 не найден в библиотеках Steam\n";

testing::ProcessResult run_without_game(const std::vector<std::string>& argv, const TempDir& home) {
  return testing::run_process(argv, {{"HOME", home.path.string()}},
                              {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "VELMORA_QA_DATA_DIR"});
}

TEST(EntryProcessTest, HeadlessModesCheckTheirArgumentsAndEndWithTheirCodes) {
  TempDir out("velmora-entry-out");
  TempDir home("velmora-entry-home");
  const std::string component_usage = std::string(component_export_usage) + "\n";
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  // Wrong argument counts end with code 2 and the usage text. A missing plan file ends with code 1
  // and its read error. Valid component arguments end with code 1 and the no-game message.
  const Case cases[] = {
      {{"--export-vps-components"}, 2, component_usage},
      {{"--export-vps-components", "a", "b", "c"}, 2, component_usage},
      {{"--export-vps-components", out.path.string()}, 1, no_game},
      {{"--export-vps-components", out.path.string(), "pets"}, 1, no_game},
      {{"--export-vps"}, 2, "Velmora --export-vps PLAN.json OUTPUT_DIR\n"},
      {{"--export-vps", "plan.json"}, 2, "Velmora --export-vps PLAN.json OUTPUT_DIR\n"},
      {{"--export-vps", (home.path / "plan.json").string(), "out"},
       1,
       "Ошибка записи или чтения пакета ресурсов: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto result = run_without_game(argv, home);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args.front() << " " << c.args.size();
    EXPECT_EQ(result.err, c.err) << c.args.front() << " " << c.args.size();
    // None of these runs writes to standard output.
    EXPECT_EQ(result.out, "");
  }
  // The component mode also leaves its error in the output folder as compact JSON.
  EXPECT_EQ(read_file(out.path / "components-failure.json"),
            R"({"error":"Архив установленной CS2 не найден в библиотеках Steam"})");
}

TEST(EntryProcessTest, UnwritableFailureFileStillEndsWithCodeOne) {
  TempDir out("velmora-entry-locked");
  TempDir home("velmora-entry-locked-home");
  // The folder is readable but not writable, so the failure file cannot be written, yet the exit
  // code and message do not change.
  std::filesystem::permissions(out.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto locked = run_without_game({program, "--export-vps-components", out.path.string()}, home);
  EXPECT_EQ(locked.exit_code, 1);
  EXPECT_EQ(locked.err, no_game);
  // The output folder cannot be created inside the locked one: the write fails silently.
  auto missing = run_without_game({program, "--export-vps-components", (out.path / "missing").string()}, home);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, no_game);
}

TEST(EntryProcessTest, FailureFileIsWrittenEvenForATextThatIsNotUtf8) {
  TempDir out("velmora-entry-failure");
  // A missing output folder is created, as for every file of the export.
  const auto folder = out.path / "new";
  // Bytes that are not UTF-8 are written as U+FFFD replacement characters instead of making the
  // write fail.
  ASSERT_TRUE(write_component_failure(folder, "cannot read /games/\xff\xfe.vpk"));
  EXPECT_EQ(read_file(folder / "components-failure.json"),
            "{\"error\":\"cannot read /games/\xEF\xBF\xBD\xEF\xBF\xBD.vpk\"}");
  // Only the failure file remains in the newly created folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST(EntryProcessTest, WindowedStartWithoutADisplayIsAFatalStop) {
  TempDir qa("velmora-qa-entry");
  // The upper-case flag selects no headless mode, so a windowed start is tried, and without
  // display variables it stops with code 101.
  auto result = testing::run_process({program, "--EXPORT-VPS"}, {{"VELMORA_QA_DATA_DIR", qa.path.string()}},
                                     {"DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_NE(result.err.find("Velmora could not start: "), std::string::npos) << result.err;
}

TEST(EntryProcessTest, SecondStartHandsItsLinkToTheRunningInstance) {
  TempDir runtime("velmora-entry-runtime");
  std::promise<shell::SecondStart> received;
  // The test holds the single-instance role in the temporary runtime folder and fulfils the
  // promise with whatever the next start sends.
  auto first = shell::acquire_single_instance(runtime.path, app_identifier, {{}, "/"},
                                              [&](shell::SecondStart s) { received.set_value(std::move(s)); });
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::string link = "velmora://import/" + std::string(64, 'a');
  auto second = testing::run_process({program, link}, {{"XDG_RUNTIME_DIR", runtime.path.string()}},
                                     {"VELMORA_QA_DATA_DIR", "DISPLAY", "WAYLAND_DISPLAY"});
  // The second process must end with 0 after handing over; the test then waits at most 5 s for the
  // link to arrive.
  EXPECT_EQ(second.exit_code, 0) << second.err;
  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(future.get().args, std::vector<std::string>{link});
}

TEST(EntryProcessTest, StartFacingACopyThatDoesNotAnswerEndsWithAMessageAndLeavesItBe) {
  TempDir runtime("velmora-entry-silent");
  // The test builds, under XDG_RUNTIME_DIR, a folder named from the app identifier and the user
  // id, and places the socket there.
  const auto folder = runtime.path / (std::string(app_identifier) + "-" + std::to_string(::getuid()));
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  const auto socket_path = folder / "instance.sock";
  // A stopped first copy: its socket listens, but nothing accepts.
  const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening with a backlog lets the program's connect complete even though nothing ever answers.
  ASSERT_EQ(::listen(silent, 8), 0);
  struct stat before {};
  // The inode is recorded so the test can tell that the program left the socket in place rather
  // than removing and recreating it.
  ASSERT_EQ(::stat(socket_path.c_str(), &before), 0);

  auto pending = std::async(std::launch::async, [&] {
    return testing::run_process({program, "velmora://import/x"},
                                {{"XDG_RUNTIME_DIR", runtime.path.string()},
                                 {"XDG_CONFIG_HOME", (runtime.path / "config").string()},
                                 {"XDG_DATA_HOME", (runtime.path / "data").string()},
                                 {"HOME", (runtime.path / "home").string()}},
                                {"VELMORA_QA_DATA_DIR", "DISPLAY", "WAYLAND_DISPLAY"});
  });
  // The start must end on its own within 15 s, and the socket is checked before the listener is
  // closed.
  const bool ended = pending.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
  struct stat after {};
  const bool socket_kept = ::stat(socket_path.c_str(), &after) == 0 && after.st_ino == before.st_ino;
  ::close(silent);  // lets a start that still waits go on, so that a failure cannot hang the test
  const auto result = pending.get();

  EXPECT_TRUE(ended);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "Velmora is already running but does not answer.\n");
  EXPECT_TRUE(socket_kept);
}

TEST(ConfigThreadTest, BuildsOnAnEightMebibyteStackAndReportsAFailedBuild) {
  size_t stack = 0;
  auto built = build_config_on_thread([&stack] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    return app_context(nullptr);
  });
  ASSERT_TRUE(built.has_value());
  // The builder reads its own thread's stack size, which must be at least config_thread_stack; a
  // thrown exception becomes an error text that carries its message.
  EXPECT_GE(stack, config_thread_stack);
  ASSERT_EQ(built->windows.size(), 2u);
  EXPECT_EQ(built->windows[0].label, "startup");

  auto failed = build_config_on_thread([]() -> shell::ShellConfig { throw std::runtime_error("bad table"); });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "creating the generated application context panicked: bad table");
}

TEST(AppContextTest, WindowCommandsBelongToTheMainWindowAndEventsToBoth) {
  const auto config = app_context(nullptr);
  struct Case {
    const char* command;
    const char* label;
    bool allowed;
  };
  // Event listen and unlisten are allowed for both windows. Minimize and start_dragging are
  // allowed only for "main". Emit, set_title, updater and unknown commands are refused.
  const Case cases[] = {
      {"plugin:event|listen", "startup", true},       {"plugin:event|unlisten", "main", true},
      {"plugin:window|minimize", "startup", false},   {"plugin:window|minimize", "main", true},
      {"plugin:window|start_dragging", "main", true}, {"plugin:updater|check", "startup", false},
      {"plugin:window|set_title", "main", false},     {"plugin:event|emit", "main", false},
      {"remote_client_only", "main", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::shell_command_allowed(config, c.command, c.label), c.allowed) << c.command << " " << c.label;
}

}  // namespace
}  // namespace velmora
