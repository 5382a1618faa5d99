/*
 * Exercises the program's command tables through the headless shell: the bound page commands and
 * the shell's plugin commands. The tests cover their names, argument lists, answer forms and
 * window lists, and how dispatch reads a call's body, refuses bad input and answers. Dispatcher
 * sends every call to invoke_handler; ShellDispatcher first offers it to dispatch_shell_command,
 * so shell commands are tried before page commands. Most tests build their own runtime, shell and
 * App. The Responder tests check that a call is answered exactly once, and that an unanswered
 * responder sends a failure when destroyed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/app_config.h"
#include "app/commands.h"
#include "core/app.h"
#include "core/command_binding.h"
#include "core/command_table.h"
#include "records/ipc_requests.h"
#include "shell/headless_shell.h"
#include "support/test_files.h"

namespace velmora {

using app::app_context;
using app::command_list;
using app::dispatch_command;
using app::dispatch_shell_command;
using app::invoke_handler;
using app::program_commands;
using app::shell_commands;
using core::answer_guarded;
using core::AnswerForm;
using core::App;
using core::arg;
using core::blocking;
using core::BoundCommand;
using core::CommandMode;
using core::CommandTable;
using core::dispatch_command;
using core::RunOptions;
using core::window;

namespace {

// The call is built without a responder. The dispatchers hand it to shell.invoke, which returns
// the answer.
shell::Call make_call(std::string command, std::string body, std::string window, shell::PayloadKind kind) {
  shell::Call c;
  c.command = std::move(command);
  c.body = std::move(body);
  c.window = std::move(window);
  c.kind = kind;
  return c;
}

struct Dispatcher {
  // runtime and shell are declared before app because App is built from both, and members are
  // built in declaration order.
  shell::TaskRuntime runtime{2, 4};
  shell::HeadlessShell shell;
  App app{shell, runtime};

  shell::Answer call(std::string command, std::string body = "{}", std::string window = "main",
                     shell::PayloadKind kind = shell::PayloadKind::Json) {
    // The lambda runs the program's page-command handler on the call.
    return shell.invoke([this](shell::Call call) { invoke_handler(app, std::move(call)); },
                        make_call(std::move(command), std::move(body), std::move(window), kind));
  }
};

TEST(CommandTableTest, EveryModuleBindsDistinctNames) {
  const auto commands = command_list();
  std::set<std::string_view> names;
  for (const auto& c : commands) {
    names.insert(c.name);
    // Every name must be 12 to 29 characters long; "startup_state", for instance, has 13.
    EXPECT_GE(c.name.size(), 12u) << c.name;
    EXPECT_LE(c.name.size(), 29u) << c.name;
    EXPECT_TRUE(c.run) << c.name;
  }
  // A set as large as the list means no two listed commands share a name. duplicates() reports any
  // second binding the table itself kept out.
  EXPECT_EQ(names.size(), commands.size());
  EXPECT_TRUE(program_commands().duplicates().empty());
}

// The binding reads the listed keys in order and takes its answer form from the body's type.
TEST(CommandTableTest, BindingsListTheirArgumentsInReadingOrderAndTheirAnswerForm) {
  struct Case {
    std::string_view name;
    CommandMode mode;
    AnswerForm answer;
    std::vector<std::string_view> arguments;
  };
  // The arguments are listed in reading order. For example, lease_asset_cache reads token before
  // key, which decides which error is reported first.
  const Case cases[] = {
      {"startup_state", CommandMode::Sync, AnswerForm::Json, {}},
      {"startup_progress", CommandMode::Sync, AnswerForm::Null, {"progress", "message"}},
      {"lease_asset_cache", CommandMode::Sync, AnswerForm::Null, {"token", "key"}},
      {"prepare_local_model", CommandMode::Async, AnswerForm::Json, {"request"}},
      {"read_local_model", CommandMode::Async, AnswerForm::Raw, {"key", "asset"}},
      {"prepare_server_prop", CommandMode::Async, AnswerForm::Json, {"baseUrl", "propId", "progress"}},
      {"write_export_glb", CommandMode::Async, AnswerForm::Null, {}},
      {"save_screenshot", CommandMode::Async, AnswerForm::Json, {"png", "suggestedName", "english"}},
  };
  for (const auto& c : cases) {
    const BoundCommand* command = program_commands().find(c.name);
    ASSERT_NE(command, nullptr) << c.name;
    EXPECT_EQ(command->mode, c.mode) << c.name;
    EXPECT_EQ(command->answer, c.answer) << c.name;
    EXPECT_EQ(command->arguments, c.arguments) << c.name;
  }
}

// The shell's own commands: the windows that may send them make the permission list.
TEST(CommandTableTest, ShellCommandsListTheirArgumentsAnswerFormAndWindows) {
  struct Case {
    std::string_view name;
    CommandMode mode;
    AnswerForm answer;
    std::vector<std::string_view> arguments;
    std::vector<std::string_view> windows;
  };
  using enum CommandMode;
  const std::vector<std::string_view> main_only{"main"}, both{"main", "startup"};
  const Case cases[] = {
      {"plugin:event|listen", Sync, AnswerForm::Json, {}, both},
      {"plugin:event|unlisten", Sync, AnswerForm::Null, {}, both},
      {"plugin:window|minimize", Sync, AnswerForm::Null, {}, main_only},
      {"plugin:window|toggle_maximize", Sync, AnswerForm::Null, {}, main_only},
      {"plugin:window|internal_toggle_maximize", Sync, AnswerForm::Null, {}, main_only},
      {"plugin:window|close", Sync, AnswerForm::Null, {}, main_only},
      {"plugin:window|is_maximized", Sync, AnswerForm::Json, {}, main_only},
      {"plugin:window|is_fullscreen", Sync, AnswerForm::Json, {}, main_only},
      {"plugin:window|set_fullscreen", Sync, AnswerForm::Null, {"value"}, main_only},
      {"plugin:window|start_dragging", Sync, AnswerForm::Null, {}, main_only},
      {"plugin:webview|set_webview_zoom", Sync, AnswerForm::Null, {"value"}, main_only},
      {"plugin:updater|check", Async, AnswerForm::Json, {"timeout", "headers"}, main_only},
      {"plugin:updater|download_and_install", Async, AnswerForm::Null, {"rid", "onEvent"}, main_only},
      {"plugin:resources|close", Sync, AnswerForm::Null, {"rid"}, main_only},
  };
  // Equal sizes mean the table holds exactly these fourteen shell commands and no others.
  EXPECT_EQ(shell_commands().commands().size(), std::size(cases));
  EXPECT_TRUE(shell_commands().duplicates().empty());
  for (const auto& c : cases) {
    const BoundCommand* command = shell_commands().find(c.name);
    ASSERT_NE(command, nullptr) << c.name;
    EXPECT_EQ(command->mode, c.mode) << c.name;
    EXPECT_EQ(command->answer, c.answer) << c.name;
    EXPECT_EQ(command->arguments, c.arguments) << c.name;
    EXPECT_EQ(command->windows, c.windows) << c.name;
    // No shell command name is also a page command, so a call can match only one of the two
    // tables.
    EXPECT_EQ(program_commands().find(c.name), nullptr) << c.name;
  }
}

// The windowed program's handler in front of the page commands, over the headless shell.
struct ShellDispatcher {
  shell::TaskRuntime runtime{2, 4};
  shell::HeadlessShell shell;
  App app{shell, runtime};
  // config is passed to dispatch_shell_command on every call.
  shell::ShellConfig config = app_context(nullptr);

  shell::Answer call(std::string command, std::string body = "{}", std::string window = "main",
                     shell::PayloadKind kind = shell::PayloadKind::Json) {
    return shell.invoke(
        [this](shell::Call call) {
          // A false return means the call is not a shell command, so it goes on to the page
          // handler; the last refusal case relies on this.
          if (!dispatch_shell_command(app, config, call)) invoke_handler(app, std::move(call));
        },
        make_call(std::move(command), std::move(body), std::move(window), kind));
  }
};

// Refused before any argument is read; a bytes payload or a body that is no object reads as no
// arguments.
TEST(CommandTableTest, ShellCommandArgumentErrorsAndRefusals) {
  struct Case {
    const char* command;
    const char* body;
    const char* window;
    const char* answer;
  };
  // download_and_install checks rid before onEvent, and -1 is not a valid resource id. With a text
  // timeout, check's error still names headers.
  const Case cases[] = {
      {"plugin:resources|close", "{}", "main", "invalid args `rid` for command `close`: expected a resource id"},
      {"plugin:resources|close", R"({"rid":-1})", "main",
       "invalid args `rid` for command `close`: expected a resource id"},
      {"plugin:updater|download_and_install", R"({"onEvent":{"__velmoraChannel":7}})", "main",
       "invalid args `rid` for command `download_and_install`: expected a resource id"},
      {"plugin:updater|download_and_install", R"({"rid":1})", "main",
       "invalid args `onEvent` for command `download_and_install`: expected a channel"},
      {"plugin:updater|download_and_install", R"({"rid":1,"onEvent":7})", "main",
       "invalid args `onEvent` for command `download_and_install`: expected a channel"},
      {"plugin:updater|check", R"({"timeout":"soon","headers":["Cache-Control"]})", "main",
       "invalid args `headers` for command `check`: expected a map"},
      {"plugin:updater|check", R"({"headers":{"Bad Name":"x"}})", "main",
       "invalid args `headers` for command `check`: invalid header \"Bad Name\""},
      {"plugin:updater|check", R"({"headers":{"Cache-Control":1}})", "main",
       "invalid args `headers` for command `check`: invalid header \"Cache-Control\""},
      {"plugin:webview|set_webview_zoom", "{}", "main",
       "invalid args `value` for command `set_webview_zoom`: expected a number"},
      {"plugin:webview|set_webview_zoom", R"([1.5])", "main",
       "invalid args `value` for command `set_webview_zoom`: expected a number"},
      {"plugin:webview|set_webview_zoom", R"({"value":"2"})", "main",
       "invalid args `value` for command `set_webview_zoom`: expected a number"},
      {"plugin:window|minimize", "{}", "startup", "plugin:window|minimize not allowed on window startup"},
      {"plugin:updater|check", "{}", "startup", "plugin:updater|check not allowed on window startup"},
      {"plugin:window|set_title", "{}", "main", "plugin:window|set_title not allowed on window main"},
      {"plugin:event|emit", "{}", "main", "plugin:event|emit not allowed on window main"},
      {"plugin:", "{}", "main", "plugin: not allowed on window main"},
  };
  ShellDispatcher d;
  for (const auto& c : cases) {
    auto answer = d.call(c.command, c.body, c.window);
    EXPECT_EQ(answer.kind, shell::Answer::Kind::Failure) << c.command << " " << c.body;
    EXPECT_EQ(answer.body, c.answer) << c.command << " " << c.body;
  }
  // A one-byte raw payload reads as no arguments, so value is missing.
  auto raw = d.call("plugin:webview|set_webview_zoom", "\x01", "main", shell::PayloadKind::Raw);
  EXPECT_EQ(raw.body, "invalid args `value` for command `set_webview_zoom`: expected a number");
  // The page commands still answer behind it.
  EXPECT_EQ(d.call("remote_client_only", "{}", "startup").body, "false");
}

TEST(CommandTableTest, WindowCommandsActOnTheCallingWindow) {
  using enum shell::WindowRequest;
  struct Case {
    const char* command;
    const char* body;
    std::optional<shell::WindowRequest> request;  // what the shell is asked to do
    const char* answer;
  };
  // Any value other than true, including "yes" or none, asks the shell to leave fullscreen.
  const Case cases[] = {
      {"plugin:window|minimize", "{}", Minimize, "null"},
      {"plugin:window|toggle_maximize", "{}", ToggleMaximize, "null"},
      {"plugin:window|internal_toggle_maximize", "{}", ToggleMaximize, "null"},
      {"plugin:window|start_dragging", "{}", StartDragging, "null"},
      {"plugin:window|set_fullscreen", R"({"value":true})", Fullscreen, "null"},
      {"plugin:window|set_fullscreen", R"({"value":"yes"})", Unfullscreen, "null"},
      {"plugin:window|set_fullscreen", "{}", Unfullscreen, "null"},
      // Without a display no window is maximized or fullscreen.
      {"plugin:window|is_maximized", "{}", std::nullopt, "false"},
      {"plugin:window|is_fullscreen", "{}", std::nullopt, "false"},
      {"plugin:event|unlisten", R"({"event":"velmora://window-resized","eventId":1})", std::nullopt, "null"},
      {"plugin:window|close", "{}", Close, "null"},
  };
  ShellDispatcher d;
  for (const auto& c : cases) {
    // Counting the requests beforehand lets each case check only the request it added.
    const auto before = d.shell.window_requests().size();
    auto answer = d.call(c.command, c.body);
    EXPECT_EQ(answer.kind, shell::Answer::Kind::Json) << c.command << " " << c.body;
    EXPECT_EQ(answer.body, c.answer) << c.command << " " << c.body;
    const auto requests = d.shell.window_requests();
    if (!c.request) {
      EXPECT_EQ(requests.size(), before) << c.command;
      continue;
    }
    ASSERT_EQ(requests.size(), before + 1) << c.command << " " << c.body;
    // Each request names the calling window, "main", with the expected action.
    EXPECT_EQ(requests.back(), std::pair(std::string("main"), *c.request)) << c.command << " " << c.body;
  }
  // The main window is closed now: its commands fail instead of acting on another window.
  EXPECT_EQ(d.call("plugin:window|minimize").body, "window not found: main");

  // A fresh dispatcher is needed here, because the main window of d is now closed.
  ShellDispatcher zoom;
  EXPECT_EQ(zoom.call("plugin:webview|set_webview_zoom", R"({"value":1.25})").body, "null");
  EXPECT_EQ(zoom.shell.zoom("main"), 1.25);
  // Each listener gets an id of its own, from either window.
  const auto first = std::stoull(zoom.call("plugin:event|listen", R"({"event":"a"})", "startup").body);
  const auto second = std::stoull(zoom.call("plugin:event|listen", R"({"event":"a"})").body);
  EXPECT_GT(second, first);
}

Result<nlohmann::json> first_body(App&, const std::string& text) { return nlohmann::json(text); }
Status second_body(App&) { return {}; }

TEST(CommandTableTest, ASecondBindingOfANameIsKeptOutAndReported) {
  CommandTable table;
  table.add(core::bind<&first_body>("echo_text", CommandMode::Sync, core::arg<std::string>("text")));
  // Same name, a different body and a different mode; this binding is kept out.
  table.add(core::bind<&second_body>("echo_text", CommandMode::Async));
  ASSERT_EQ(table.commands().size(), 1u);
  // A Json answer form shows the first binding is the one kept, since second_body would answer
  // Null.
  EXPECT_EQ(table.commands()[0].answer, AnswerForm::Json);
  ASSERT_EQ(table.duplicates().size(), 1u);
  EXPECT_EQ(table.duplicates()[0], "echo_text");

  shell::TaskRuntime runtime(1, 1);
  shell::HeadlessShell shell;
  App app(shell, runtime);
  std::string answer;
  shell::Call call;
  call.command = "echo_text";
  call.body = R"({"text":"one"})";
  // The kept binding is Sync, so the answer is recorded before the check below runs.
  call.responder = shell::Responder([&](shell::Answer a) { answer = a.body; });
  EXPECT_TRUE(dispatch_command(table, app, call));
  EXPECT_EQ(answer, "\"one\"");
}

Result<nlohmann::json> throwing_body(App&) { throw std::runtime_error("boom"); }
// The body answers whether blocking_threads() is above zero when it runs: true is expected under
// blocking(), false under a plain Async binding.
Result<nlohmann::json> on_blocking_pool(App& app, const std::string&) { return app.runtime.blocking_threads() > 0; }
Result<records::LocalModelRequest> record_body(App&) { return records::LocalModelRequest{7, std::nullopt}; }
Result<std::optional<records::LocalModelRequest>> no_record_body(App&) { return std::nullopt; }
Result<std::vector<records::LocalModelRequest>> records_body(App&) {
  return std::vector<records::LocalModelRequest>{{7, std::nullopt}, {9, 44}};
}
Result<bool> flag_body(App&) { return true; }
// The largest uint64 value, which must come out digit for digit in the JSON answer.
Result<std::uint64_t> number_body(App&) { return 18446744073709551615u; }
// Text that is not UTF-8 (a path from the system) reads as U+FFFD, as it always did.
Result<std::optional<std::string>> text_body(App&) { return std::optional<std::string>("C:\\a \"b\" \xff"); }
Result<std::optional<std::string>> no_text_body(App&) { return std::nullopt; }
Result<std::vector<std::string>> texts_body(App&) { return std::vector<std::string>{"a", ""}; }
Result<std::vector<std::uint32_t>> numbers_body(App&) { return std::vector<std::uint32_t>{}; }

// What bodies would otherwise do by hand: leave the task runtime, word an escaped exception, refuse
// other windows (after the arguments, which decide first), and write a record or value answer.
TEST(CommandTableTest, TheBindingRunsAndAnswersABodyAsItsOptionsSay) {
  using core::arg;
  using core::bind;
  using core::blocking;
  using core::RunOptions;
  using Kind = shell::Answer::Kind;
  struct Case {
    BoundCommand command;
    std::string window;
    std::string body;
    Kind kind;
    std::string answer;
  };
  // A factory, so the three cases below each get their own copy of the same binding.
  const auto guarded = [] {
    return bind<&on_blocking_pool>("guarded_body", blocking().only_in("main", "Main window only."),
                                   arg<std::string>("text"));
  };
  // failure_prefix puts the exception text after the prefix, failure_text replaces it, and with
  // neither the answer reads "Command <name> failed: <what>". On startup with no text argument,
  // the argument error wins over the window refusal.
  const Case cases[] = {
      {bind<&throwing_body>("described_failure", blocking().failure_prefix("Could not build: ")), "main", "{}",
       Kind::Failure, "Could not build: boom"},
      {bind<&throwing_body>("worded_failure", RunOptions(CommandMode::Sync).failure_text("Could not build")), "main",
       "{}", Kind::Failure, "Could not build"},
      {bind<&throwing_body>("plain_failure", CommandMode::Async), "main", "{}", Kind::Failure,
       "Command plain_failure failed: boom"},
      {bind<&on_blocking_pool>("blocking_body", blocking(), arg<std::string>("text")), "main", R"({"text":"x"})",
       Kind::Json, "true"},
      {bind<&on_blocking_pool>("worker_body", CommandMode::Async, arg<std::string>("text")), "main", R"({"text":"x"})",
       Kind::Json, "false"},
      {guarded(), "main", R"({"text":"x"})", Kind::Json, "true"},
      {guarded(), "startup", R"({"text":"x"})", Kind::Failure, "Main window only."},
      {guarded(), "startup", "{}", Kind::Failure,
       "invalid args `text` for command `guarded_body`: command guarded_body missing required key text"},
      {bind<&record_body>("record_answer", CommandMode::Sync), "main", "{}", Kind::Json,
       R"({"definitionIndex":7,"paintIndex":null})"},
      {bind<&no_record_body>("no_record_answer", CommandMode::Sync), "main", "{}", Kind::Json, "null"},
      {bind<&records_body>("records_answer", CommandMode::Sync), "main", "{}", Kind::Json,
       R"([{"definitionIndex":7,"paintIndex":null},{"definitionIndex":9,"paintIndex":44}])"},
      {bind<&flag_body>("flag_answer", CommandMode::Sync), "main", "{}", Kind::Json, "true"},
      {bind<&number_body>("number_answer", CommandMode::Sync), "main", "{}", Kind::Json, "18446744073709551615"},
      {bind<&text_body>("text_answer", CommandMode::Sync), "main", "{}", Kind::Json,
       "\"C:\\\\a \\\"b\\\" \xEF\xBF\xBD\""},
      {bind<&no_text_body>("no_text_answer", CommandMode::Sync), "main", "{}", Kind::Json, "null"},
      {bind<&texts_body>("texts_answer", CommandMode::Sync), "main", "{}", Kind::Json, R"(["a",""])"},
      {bind<&numbers_body>("numbers_answer", CommandMode::Sync), "main", "{}", Kind::Json, "[]"},
  };
  for (const auto& c : cases) {
    // Each case gets its own runtime, shell and app, so nothing carries over from one case to the
    // next.
    shell::TaskRuntime runtime(1, 1);
    shell::HeadlessShell shell;
    App app(shell, runtime);
    CommandTable table;
    table.add(c.command);
    shell::Call call;
    call.command = std::string(c.command.name);
    call.body = c.body;
    call.window = c.window;
    // dispatch_command must find the command; the answer comes back from shell.invoke.
    const auto answer = shell.invoke([&](shell::Call incoming) { EXPECT_TRUE(dispatch_command(table, app, incoming)); },
                                     std::move(call));
    EXPECT_EQ(answer.kind, c.kind) << c.command.name;
    EXPECT_EQ(answer.body, c.answer) << c.command.name;
  }
}

TEST(CommandTableTest, OnlyExactNamesAreCommands) {
  Dispatcher d;
  // Names that differ by case, by a leading or trailing space or by a missing letter, the empty
  // name, and a shell command name all fail in the page table.
  for (const std::string name : {"Remote_client_only", "remote_client_only ", " remote_client_only",
                                 "remote_client_onl", "", "plugin:window|minimize"}) {
    auto answer = d.call(name);
    EXPECT_EQ(answer.kind, shell::Answer::Kind::Failure);
    EXPECT_EQ(answer.body, "Command " + name + " not found");
  }
  // The body is an array, yet this command answers because it reads no arguments.
  auto answer = d.call("remote_client_only", "[\"anything\"]", "startup");
  EXPECT_EQ(answer.kind, shell::Answer::Kind::Json);
  EXPECT_EQ(answer.body, "false");
}

TEST(CommandTableTest, ArgumentErrorsNameTheKeyAndStopBeforeTheBody) {
  struct Case {
    const char* command;
    const char* body;
    const char* answer;
  };
  // 4294967296 is one past the u32 range, and 3.0 is refused as a float despite its zero fraction.
  // A base64 string is refused as png, and 256 is one past the u8 range.
  const Case cases[] = {
      {"prepare_local_model", "{}",
       "invalid args `request` for command `prepare_local_model`: command prepare_local_model missing required key "
       "request"},
      // Reading follows table order: the first unreadable key decides.
      {"lease_asset_cache", "{}",
       "invalid args `token` for command `lease_asset_cache`: command lease_asset_cache missing required key token"},
      {"lease_asset_cache", R"({"token":"t","key":5})",
       "invalid args `key` for command `lease_asset_cache`: invalid type: integer `5`, expected a string"},
      {"velmora_owner_users", R"({"offset":-1})",
       "invalid args `offset` for command `velmora_owner_users`: invalid value: integer `-1`, expected u32"},
      {"velmora_owner_users", R"({"offset":4294967296})",
       "invalid args `offset` for command `velmora_owner_users`: invalid value: integer `4294967296`, expected u32"},
      {"velmora_owner_users", R"({"offset":1.5})",
       "invalid args `offset` for command `velmora_owner_users`: invalid type: floating point `1.5`, expected u32"},
      {"set_asset_cache_limit", R"({"limitGb":3.0})",
       "invalid args `limitGb` for command `set_asset_cache_limit`: invalid type: floating point `3.0`, expected u64"},
      {"save_screenshot", R"({"png":"iVBOR"})",
       "invalid args `png` for command `save_screenshot`: invalid type: string \"iVBOR\", expected a sequence"},
      {"save_screenshot", R"({"png":[0,256]})",
       "invalid args `png` for command `save_screenshot`: invalid value: integer `256`, expected u8"},
      {"open_blender_download", R"({"collada":"yes"})",
       "invalid args `collada` for command `open_blender_download`: invalid type: string \"yes\", expected a boolean"},
      {"startup_progress", R"({"progress":"half"})",
       "invalid args `progress` for command `startup_progress`: invalid type: string \"half\", expected f64"},
      {"finish_model_export", R"({"id":"x","progress":7})",
       "invalid args `progress` for command `finish_model_export`: invalid type: integer `7`, expected a channel "
       "reference"},
      {"set_cs2_folder", R"({"path":false})",
       "invalid args `path` for command `set_cs2_folder`: invalid type: boolean `false`, expected a string"},
  };
  Dispatcher d;
  for (const auto& c : cases) {
    auto answer = d.call(c.command, c.body);
    EXPECT_EQ(answer.kind, shell::Answer::Kind::Failure) << c.command << " " << c.body;
    EXPECT_EQ(answer.body, c.answer) << c.command << " " << c.body;
  }
}

TEST(CommandTableTest, OptionalKeysAcceptAbsenceAndNullAndReachTheBody) {
  Dispatcher d;
  // Each key here may be null or absent. Calling from the startup window, each body answers with
  // its own refusal or failure text, which shows that the call got past argument reading.
  for (const auto& [command, body, expected] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"lease_asset_cache", R"({"token":"t","key":null})", "Cache settings are available in the main window."},
           {"velmora_owner_profiles", "{}", "Owner access is required"},
           {"save_screenshot", R"({"png":[137,80],"suggestedName":"a"})", "Не удалось прочитать PNG-снимок"},
           {"startup_progress", R"({"progress":1})", "This command is unavailable in this window."},
       }) {
    auto answer = d.call(command, body, "startup");
    EXPECT_EQ(answer.body, expected) << command;
  }
}

TEST(CommandTableTest, GameFolderCommandsAnswerNullWithoutSteamFromAnyWindow) {
  // An empty home: no Steam, no saved choice, and the user's own settings stay untouched.
  testing::TempDir home;
  testing::ScopedEnv home_env("HOME", home.path().string());
  testing::ScopedEnv config_env("XDG_CONFIG_HOME", (home.path() / "config").string());
  // Unsetting XDG_DATA_HOME keeps the data lookup from following the caller's own setting.
  testing::ScopedEnv data_env("XDG_DATA_HOME", std::nullopt);
  Dispatcher d;
  for (const auto& [command, body] : std::vector<std::pair<std::string, std::string>>{
           {"set_cs2_folder", R"({"path":null})"},
           {"steam_assets", "{}"},
       }) {
    // Both commands answer null from the startup window too.
    auto answer = d.call(command, body, "startup");
    EXPECT_EQ(answer.kind, shell::Answer::Kind::Json) << command;
    EXPECT_EQ(answer.body, "null") << command;
  }
}

TEST(CommandTableTest, BytesPayloadFailsJsonCommandsAndReachesTheRawOne) {
  Dispatcher d;
  // A bytes payload gives a JSON command no value for its first key, id.
  auto json_command = d.call("abort_model_export", "\x01\x02", "main", shell::PayloadKind::Raw);
  EXPECT_EQ(json_command.body,
            "invalid args `id` for command `abort_model_export`: command abort_model_export expected a value for key "
            "id but the IPC call used a bytes payload");
  // The raw command reads no JSON key: its body runs and finds no session header.
  auto raw_command = d.call("write_export_glb", "glTF", "main", shell::PayloadKind::Raw);
  // The raw command reads no JSON key, so its body runs and gives this answer.
  EXPECT_EQ(raw_command.body, "Missing export session.");
}

TEST(CommandTableTest, MalformedOrTooDeepBodiesAreRefusedNotCrashed) {
  Dispatcher d;
  // Truncated JSON is refused.
  EXPECT_EQ(d.call("profile_request", "{\"action\":").kind, shell::Answer::Kind::Failure);
  // 100000 opening brackets are refused by depth with this text.
  auto deep = d.call("profile_request", std::string(100000, '['));
  EXPECT_EQ(deep.kind, shell::Answer::Kind::Failure);
  EXPECT_EQ(deep.body, "invalid IPC body for command `profile_request`: nesting too deep");
}

// A body that is not one object of named arguments is refused by every command that reads
// arguments, so a stray array cannot clear the saved game folder; commands without arguments
// still answer.
TEST(CommandTableTest, NonObjectBodiesAreRefusedWhereArgumentsAreRead) {
  testing::TempDir home;
  testing::ScopedEnv home_env("HOME", home.path().string());
  testing::ScopedEnv config_env("XDG_CONFIG_HOME", (home.path() / "config").string());
  // The settings file lives under XDG_CONFIG_HOME, which points into the temporary home.
  const auto settings = home.path() / "config" / "com.velmora.viewer" / "settings.json";
  std::filesystem::create_directories(settings.parent_path());
  // Any change to the settings (clearing the saved folder) would rewrite this file.
  const std::string saved = R"({"format":1,"currentUser":{}})";
  testing::write_file(settings, saved);
  Dispatcher d;
  for (const auto& [body, described] : std::vector<std::pair<std::string, std::string>>{
           {"[]", "sequence"}, {"123", "integer `123`"}, {R"("s")", R"(string "s")"}, {"null", "null"}}) {
    auto answer = d.call("set_cs2_folder", body);
    EXPECT_EQ(answer.kind, shell::Answer::Kind::Failure) << body;
    EXPECT_EQ(answer.body,
              "invalid args `path` for command `set_cs2_folder`: invalid type: " + described + ", expected a map")
        << body;
  }
  // An unchanged file shows the body never ran for any of the refused calls.
  EXPECT_EQ(testing::read_file(settings), saved);
  EXPECT_EQ(d.call("remote_client_only", "[]").body, "false");
}

TEST(CommandTableTest, BodiesWithNulOrOverTheCapAreRefusedWhole) {
  Dispatcher d;
  // The NUL comes after a complete object, yet the whole body is refused rather than read up to
  // the NUL.
  auto nul = d.call("profile_request", std::string(R"({"action":"x"})") + '\0' + "garbage");
  EXPECT_EQ(nul.kind, shell::Answer::Kind::Failure);
  EXPECT_EQ(nul.body, "invalid IPC body for command `profile_request`: NUL byte in the body");
  // The 11 characters before the value and 2 after put the body 13 bytes over max_json_body.
  std::string large = R"({"action":")" + std::string(shell::max_json_body, 'a') + R"("})";
  auto oversize = d.call("profile_request", std::move(large));
  EXPECT_EQ(oversize.body, "invalid IPC body for command `profile_request`: larger than 16 MiB");
  // Just under the cap is read as usual.
  std::string fits = R"({"action":")" + std::string(shell::max_json_body - 20, 'a') + R"("})";
  // The body is read and reaches the command, which gives this answer.
  EXPECT_EQ(d.call("profile_request", std::move(fits)).body, "Invalid profile operation");
  // A screenshot's bytes as numbers pass 16 MiB long before the PNG's own 128 MiB limit.
  std::string numbers = R"({"suggestedName":"a.png","english":true,"png":[)";
  // Five million "255," at 4 bytes each make 20,000,000 bytes, above 16 MiB (16,777,216).
  for (int i = 0; i < 5'000'000; ++i) numbers += "255,";
  numbers += "0]}";
  ASSERT_GT(numbers.size(), shell::max_json_body);
  // The answer is the screenshot body's own PNG failure text, not the size refusal, so this
  // command's body gets past the cap.
  EXPECT_EQ(d.call("save_screenshot", std::move(numbers)).body, "Не удалось прочитать PNG-снимок");
}

// Which thread answered, and whether the answer came before dispatch returned.
struct Observed {
  std::thread::id thread;
  bool before_return = false;
};

Observed observe(const char* command) {
  // The responder records the answering thread. Checking the future with a zero wait right after
  // dispatch tells whether the answer arrived before dispatch returned.
  shell::TaskRuntime runtime(2, 4);
  shell::HeadlessShell shell;
  App app(shell, runtime);
  std::promise<std::thread::id> answered_on;
  auto future = answered_on.get_future();
  shell::Call call;
  call.command = command;
  call.body = "{}";
  call.window = "main";
  call.responder = shell::Responder([&](shell::Answer) { answered_on.set_value(std::this_thread::get_id()); });
  EXPECT_TRUE(dispatch_command(app, call));
  Observed seen;
  seen.before_return = future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  // get() waits for an asynchronous answer, so the runtime is only destroyed after the worker has
  // answered.
  seen.thread = future.get();
  return seen;
}

TEST(CommandTableTest, SynchronousCommandsAnswerInPlaceAndAsynchronousOnesOnAWorker) {
  const auto sync = observe("pending_scene_transfer");
  EXPECT_TRUE(sync.before_return);
  EXPECT_EQ(sync.thread, std::this_thread::get_id());
  const auto async = observe("steam_assets");
  // The asynchronous command must have answered on another thread than the caller.
  EXPECT_NE(async.thread, std::this_thread::get_id());
}

TEST(CommandTableTest, UnknownNameLeavesTheCallUnanswered) {
  shell::TaskRuntime runtime(1, 1);
  shell::HeadlessShell shell;
  App app(shell, runtime);
  int answers = 0;
  shell::Call call;
  call.command = "no_such_command";
  call.responder = shell::Responder([&](shell::Answer) { ++answers; });
  // An unknown name makes dispatch return false without answering, so the caller still holds an
  // unanswered responder.
  EXPECT_FALSE(dispatch_command(app, call));
  EXPECT_EQ(answers, 0);
  EXPECT_FALSE(call.responder.answered());
  // The responder still works after the failed dispatch and sends its one answer.
  call.responder.failure("x");
  EXPECT_EQ(answers, 1);
}

TEST(ResponderTest, AnswersExactlyOnce) {
  std::vector<shell::Answer> sent;
  {
    shell::Responder responder([&](shell::Answer a) { sent.push_back(std::move(a)); });
    responder.json("1");
    // The second answer is dropped. The moved-to responder is already answered too, so "third" is
    // dropped as well.
    responder.failure("second");
    shell::Responder moved = std::move(responder);
    moved.json("third");
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "1");

  sent.clear();
  {
    // Destroyed without an answer, the responder sends a failure with unanswered_call_text.
    shell::Responder forgotten([&](shell::Answer a) { sent.push_back(std::move(a)); });
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, shell::Answer::Kind::Failure);
  EXPECT_EQ(sent[0].body, shell::unanswered_call_text);
}

TEST(ResponderTest, ThrowingBodyIsAnsweredWithAFailureText) {
  struct Case {
    std::function<Result<shell::Answer>()> body;
    shell::Answer::Kind kind;
    std::string text;
  };
  // A thrown std exception gets the command prefix and its message; a thrown int gets the prefix
  // alone. A returned failure is sent as given, and a returned Answer is passed through unchanged.
  const Case cases[] = {
      {[]() -> Result<shell::Answer> { throw std::runtime_error("disk gone"); }, shell::Answer::Kind::Failure,
       "Command read_local_model failed: disk gone"},
      {[]() -> Result<shell::Answer> { throw 42; }, shell::Answer::Kind::Failure, "Command read_local_model failed"},
      {[]() -> Result<shell::Answer> { return fail("Модель не найдена"); }, shell::Answer::Kind::Failure,
       "Модель не найдена"},
      {[]() -> Result<shell::Answer> {
         return shell::Answer{shell::Answer::Kind::Raw, "glTF"};
       },
       shell::Answer::Kind::Raw, "glTF"},
  };
  for (const auto& c : cases) {
    std::vector<shell::Answer> sent;
    shell::Responder responder([&](shell::Answer a) { sent.push_back(std::move(a)); });
    // answer_guarded runs the body and sends exactly one answer for each case.
    answer_guarded(responder, "read_local_model", c.body);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, c.kind);
    EXPECT_EQ(sent[0].body, c.text);
  }
}

}  // namespace
}  // namespace velmora
