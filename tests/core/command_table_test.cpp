#include <gtest/gtest.h>

#include <future>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "app/commands.h"
#include "core/app.h"
#include "core/command_binding.h"
#include "core/command_table.h"
#include "shell/headless_shell.h"
#include "support/test_files.h"

namespace velmora {

using app::command_list;
using app::dispatch_command;
using app::invoke_handler;
using app::program_commands;
using core::answer_guarded;
using core::AnswerForm;
using core::App;
using core::BoundCommand;
using core::CommandMode;
using core::CommandTable;
using core::dispatch_command;
using core::window;

namespace {

struct Dispatcher {
  shell::TaskRuntime runtime{2, 4};
  shell::HeadlessShell shell;
  App app{shell, runtime};

  shell::Answer call(std::string command, std::string body = "{}", std::string window = "main",
                     shell::PayloadKind kind = shell::PayloadKind::Json) {
    shell::Call c;
    c.command = std::move(command);
    c.body = std::move(body);
    c.window = std::move(window);
    c.kind = kind;
    return shell.invoke([this](shell::Call call) { invoke_handler(app, std::move(call)); }, std::move(c));
  }
};

TEST(CommandTableTest, EveryModuleBindsDistinctNames) {
  const auto commands = command_list();
  std::set<std::string_view> names;
  for (const auto& c : commands) {
    names.insert(c.name);
    EXPECT_GE(c.name.size(), 12u) << c.name;
    EXPECT_LE(c.name.size(), 29u) << c.name;
    EXPECT_TRUE(c.run) << c.name;
  }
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

Result<nlohmann::json> first_body(App&, const std::string& text) { return nlohmann::json(text); }
Status second_body(App&) { return {}; }

TEST(CommandTableTest, ASecondBindingOfANameIsKeptOutAndReported) {
  CommandTable table;
  table.add(core::bind<&first_body>("echo_text", CommandMode::Sync, core::arg<std::string>("text")));
  table.add(core::bind<&second_body>("echo_text", CommandMode::Async));
  ASSERT_EQ(table.commands().size(), 1u);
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
  call.responder = shell::Responder([&](shell::Answer a) { answer = a.body; });
  EXPECT_TRUE(dispatch_command(table, app, call));
  EXPECT_EQ(answer, "\"one\"");
}

TEST(CommandTableTest, OnlyExactNamesAreCommands) {
  Dispatcher d;
  for (const std::string name : {"Remote_client_only", "remote_client_only ", " remote_client_only",
                                 "remote_client_onl", "", "plugin:window|minimize"}) {
    auto answer = d.call(name);
    EXPECT_EQ(answer.kind, shell::Answer::Kind::Failure);
    EXPECT_EQ(answer.body, "Command " + name + " not found");
  }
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
  testing::ScopedEnv data_env("XDG_DATA_HOME", std::nullopt);
  Dispatcher d;
  for (const auto& [command, body] : std::vector<std::pair<std::string, std::string>>{
           {"set_cs2_folder", R"({"path":null})"},
           {"steam_assets", "{}"},
       }) {
    auto answer = d.call(command, body, "startup");
    EXPECT_EQ(answer.kind, shell::Answer::Kind::Json) << command;
    EXPECT_EQ(answer.body, "null") << command;
  }
}

TEST(CommandTableTest, BytesPayloadFailsJsonCommandsAndReachesTheRawOne) {
  Dispatcher d;
  auto json_command = d.call("abort_model_export", "\x01\x02", "main", shell::PayloadKind::Raw);
  EXPECT_EQ(json_command.body,
            "invalid args `id` for command `abort_model_export`: command abort_model_export expected a value for key "
            "id but the IPC call used a bytes payload");
  // The raw command reads no JSON key: its body runs and finds no session header.
  auto raw_command = d.call("write_export_glb", "glTF", "main", shell::PayloadKind::Raw);
  EXPECT_EQ(raw_command.body, "Missing export session.");
}

TEST(CommandTableTest, MalformedOrTooDeepBodiesAreRefusedNotCrashed) {
  Dispatcher d;
  EXPECT_EQ(d.call("profile_request", "{\"action\":").kind, shell::Answer::Kind::Failure);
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
  EXPECT_EQ(testing::read_file(settings), saved);
  EXPECT_EQ(d.call("remote_client_only", "[]").body, "false");
}

TEST(CommandTableTest, BodiesWithNulOrOverTheCapAreRefusedWhole) {
  Dispatcher d;
  auto nul = d.call("profile_request", std::string(R"({"action":"x"})") + '\0' + "garbage");
  EXPECT_EQ(nul.kind, shell::Answer::Kind::Failure);
  EXPECT_EQ(nul.body, "invalid IPC body for command `profile_request`: NUL byte in the body");
  std::string large = R"({"action":")" + std::string(shell::max_json_body, 'a') + R"("})";
  auto oversize = d.call("profile_request", std::move(large));
  EXPECT_EQ(oversize.body, "invalid IPC body for command `profile_request`: larger than 16 MiB");
  // Just under the cap is read as usual.
  std::string fits = R"({"action":")" + std::string(shell::max_json_body - 20, 'a') + R"("})";
  EXPECT_EQ(d.call("profile_request", std::move(fits)).body, "Invalid profile operation");
  // A screenshot's bytes as numbers pass 16 MiB long before the PNG's own 128 MiB limit.
  std::string numbers = R"({"suggestedName":"a.png","english":true,"png":[)";
  for (int i = 0; i < 5'000'000; ++i) numbers += "255,";
  numbers += "0]}";
  ASSERT_GT(numbers.size(), shell::max_json_body);
  EXPECT_EQ(d.call("save_screenshot", std::move(numbers)).body, "Не удалось прочитать PNG-снимок");
}

// Which thread answered, and whether the answer came before dispatch returned.
struct Observed {
  std::thread::id thread;
  bool before_return = false;
};

Observed observe(const char* command) {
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
  seen.thread = future.get();
  return seen;
}

TEST(CommandTableTest, SynchronousCommandsAnswerInPlaceAndAsynchronousOnesOnAWorker) {
  const auto sync = observe("pending_scene_transfer");
  EXPECT_TRUE(sync.before_return);
  EXPECT_EQ(sync.thread, std::this_thread::get_id());
  const auto async = observe("steam_assets");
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
  EXPECT_FALSE(dispatch_command(app, call));
  EXPECT_EQ(answers, 0);
  EXPECT_FALSE(call.responder.answered());
  call.responder.failure("x");
  EXPECT_EQ(answers, 1);
}

TEST(ResponderTest, AnswersExactlyOnce) {
  std::vector<shell::Answer> sent;
  {
    shell::Responder responder([&](shell::Answer a) { sent.push_back(std::move(a)); });
    responder.json("1");
    responder.failure("second");
    shell::Responder moved = std::move(responder);
    moved.json("third");
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "1");

  sent.clear();
  {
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
    answer_guarded(responder, "read_local_model", c.body);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, c.kind);
    EXPECT_EQ(sent[0].body, c.text);
  }
}

}  // namespace
}  // namespace velmora
