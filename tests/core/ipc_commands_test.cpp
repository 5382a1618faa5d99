// The wired commands through the real velmora-ipc process, against a fake game installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace velmora {
namespace {

using testing::ipc_program;
// The fake-game tool takes the home path as its one argument and lays out a game installation
// there; IpcHome runs it when a test asks for a game.
const std::string fake_game_program = std::string(VELMORA_BINARY_DIR) + "/tools/fake-game/velmora-fake-game";

// A home of its own for every run: Steam's folders, the settings file and the QA answers.
class IpcHome {
 public:
  // The QA folder is made first, so the home exists even without a game. The fake-game failure is
  // an EXPECT rather than an ASSERT because a constructor cannot end the test; its stderr is
  // attached to the failure.
  explicit IpcHome(bool with_game) {
    std::filesystem::create_directories(qa_dir());
    if (with_game) {
      auto made = testing::run_process({fake_game_program, home().string()});
      EXPECT_EQ(made.exit_code, 0) << made.err;
    }
  }
  // Every path in the tests hangs off temp_, so each IpcHome instance works in its own directory
  // and runs never see one another's settings.
  const std::filesystem::path& home() const { return temp_.path(); }
  // Passed as VELMORA_QA_DATA_DIR; the folder-picker test puts its dialog answers here and reads
  // the dialog log back from here.
  std::filesystem::path qa_dir() const { return home() / "velmora-qa-x"; }
  // The Steam default library location under HOME where the fake installation is expected; status
  // lines are compared against this folder and its game/csgo/pak01_dir.vpk.
  std::filesystem::path game_folder() const {
    return home() / ".local/share/Steam/steamapps/common/Counter-Strike Global Offensive";
  }

  // The command name and its JSON arguments go to the program as separate argv entries; "{}"
  // stands for a command with no arguments.
  testing::ProcessResult call(const std::string& command, const std::string& json = "{}") const {
    return run({ipc_program, command, json});
  }
  // The same, ended after ten seconds (exit code 124): for calls that could hang.
  testing::ProcessResult call_limited(const std::string& command, const std::string& json = "{}") const {
    // timeout ends the child and exits with 124, so a hang shows up as a failed exit-code check
    // instead of a stuck test.
    return run({"/usr/bin/timeout", "10", ipc_program, command, json});
  }

 private:
  // HOME, the QA folder and XDG_CONFIG_HOME all point into this home, so Steam discovery, the
  // stored settings and QA files resolve here; XDG_DATA_HOME is named in the separate list rather
  // than given a value.
  testing::ProcessResult run(const std::vector<std::string>& argv) const {
    const std::map<std::string, std::string> env = {{"HOME", home().string()},
                                                    {"VELMORA_QA_DATA_DIR", qa_dir().string()},
                                                    {"XDG_CONFIG_HOME", (home() / "config").string()}};
    return testing::run_process(argv, env, {"XDG_DATA_HOME"});
  }

  testing::TempDir temp_;
};

// The status line exactly as the program writes it: keys in declaration order, paths in their
// Linux form.
std::string status_line(const std::filesystem::path& archive, const std::filesystem::path& folder, bool automatic) {
  // dump() quotes and escapes each path as a JSON string, while automatic is written as a bare
  // literal. For example, archive /h/a.vpk, folder /h and automatic true give
  // {"archivePath":"/h/a.vpk","folderPath":"/h","automatic":true} plus a newline. The tests
  // compare whole strings, so key order and spacing matter.
  return "{\"archivePath\":" + nlohmann::json(archive.string()).dump() +
         ",\"folderPath\":" + nlohmann::json(folder.string()).dump() +
         ",\"automatic\":" + (automatic ? "true" : "false") + "}\n";
}

// Needs no game. The list has 63 entries; the test checks only its first five and last four
// values.
TEST(IpcCommandsTest, ModelIndexAnswersThePinnedDefinitionIndexes) {
  IpcHome home(false);
  auto result = home.call("local_model_index");
  // The program's error text is on stdout, so stdout is what a failure prints.
  ASSERT_EQ(result.exit_code, 0) << result.out;
  const auto keys = nlohmann::json::parse(result.out).get<std::vector<std::uint32_t>>();
  ASSERT_EQ(keys.size(), 63u);
  EXPECT_EQ(std::vector<std::uint32_t>(keys.begin(), keys.begin() + 5), (std::vector<std::uint32_t>{1, 2, 3, 4, 7}));
  EXPECT_EQ(std::vector<std::uint32_t>(keys.end() - 4, keys.end()),
            (std::vector<std::uint32_t>{5032, 5033, 5034, 5035}));
  // The parsed checks ignore formatting; this one shows that the raw output is compact JSON with
  // no spaces.
  EXPECT_TRUE(result.out.starts_with("[1,2,3,4,7,")) << result.out;
}

// Prop keys are strings, so is_sorted checks lexicographic order; viewmodel keys are numbers and
// are checked in numeric order.
TEST(IpcCommandsTest, PropAndViewmodelIndexesAnswerSortedKeyLists) {
  IpcHome home(false);
  auto props = home.call("local_prop_index");
  ASSERT_EQ(props.exit_code, 0) << props.out;
  const auto prop_keys = nlohmann::json::parse(props.out).get<std::vector<std::string>>();
  EXPECT_FALSE(prop_keys.empty());
  EXPECT_TRUE(std::is_sorted(prop_keys.begin(), prop_keys.end()));
  auto viewmodels = home.call("local_viewmodel_index");
  ASSERT_EQ(viewmodels.exit_code, 0) << viewmodels.out;
  const auto viewmodel_keys = nlohmann::json::parse(viewmodels.out).get<std::vector<std::uint32_t>>();
  EXPECT_FALSE(viewmodel_keys.empty());
  EXPECT_TRUE(std::is_sorted(viewmodel_keys.begin(), viewmodel_keys.end()));
}

// The steps are: Steam search (automatic true), an explicit choice (automatic false) that later
// runs read back, a relative path that is refused and leaves the choice in place, and then null,
// which returns to the Steam search.
TEST(IpcCommandsTest, GameFolderChoiceOverridesTheSteamSearchUntilCleared) {
  IpcHome home(true);
  const auto archive = home.game_folder() / "game/csgo/pak01_dir.vpk";

  auto found = home.call("steam_assets");
  EXPECT_EQ(found.exit_code, 0);
  EXPECT_EQ(found.out, status_line(archive, home.game_folder(), true));

  auto chosen = home.call("set_cs2_folder", nlohmann::json{{"path", home.game_folder().string()}}.dump());
  EXPECT_EQ(chosen.exit_code, 0);
  EXPECT_EQ(chosen.out, status_line(archive, home.game_folder(), false));
  // The choice is stored: a later run reads it back.
  EXPECT_EQ(home.call("steam_assets").out, status_line(archive, home.game_folder(), false));

  // A relative path is refused with exit code 1 and the message on stdout.
  auto refused = home.call("set_cs2_folder", R"({"path":"game/csgo"})");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "Укажите полный путь к папке установленной CS2\n");
  EXPECT_EQ(home.call("steam_assets").out, status_line(archive, home.game_folder(), false));

  // Clearing answers with the status line of the search at once, so the caller needs no second
  // steam_assets call.
  auto cleared = home.call("set_cs2_folder", R"({"path":null})");
  EXPECT_EQ(cleared.exit_code, 0);
  EXPECT_EQ(cleared.out, status_line(archive, home.game_folder(), true));
  EXPECT_EQ(home.call("steam_assets").out, status_line(archive, home.game_folder(), true));
}

// A pipe where the archive should be, and a path whose text before a NUL names the real archive:
// both are refused at once with the command's own texts, and the Steam search stays in force.
TEST(IpcCommandsTest, GameFolderCommandsRefuseAPipeArchiveAndPathsHoldingNul) {
  // piped is a folder whose expected archive path is a pipe. Opening or reading a pipe can block,
  // which is why this test uses call_limited.
  IpcHome home(true);
  const auto archive = home.game_folder() / "game/csgo/pak01_dir.vpk";
  const auto piped = home.home() / "piped";
  ASSERT_TRUE(testing::make_non_file("pipe", piped / "game/csgo/pak01_dir.vpk"));
  struct Case {
    std::string path;
    std::string out;
  };
  const Case cases[] = {
      {piped.string(), "В этой папке не найден корректный архив CS2 — game/csgo/pak01_dir.vpk\n"},
      {archive.string() + std::string(1, '\0') + "/../../../etc", "Укажите полный путь к папке установленной CS2\n"},
  };
  for (const Case& c : cases) {
    auto refused = home.call_limited("set_cs2_folder", nlohmann::json{{"path", c.path}}.dump());
    EXPECT_EQ(refused.exit_code, 1) << c.path;
    EXPECT_EQ(refused.out, c.out) << c.path;
    // After each refusal, the Steam search still answers with automatic true; nothing was stored.
    EXPECT_EQ(home.call_limited("steam_assets").out, status_line(archive, home.game_folder(), true)) << c.path;
  }
}

// Without a fake installation, both the search and the clearing command answer JSON null with exit
// code 0.
TEST(IpcCommandsTest, WithoutSteamTheFolderCommandsAnswerNull) {
  IpcHome home(false);
  EXPECT_EQ(home.call("steam_assets").out, "null\n");
  auto cleared = home.call("set_cs2_folder", R"({"path":null})");
  EXPECT_EQ(cleared.exit_code, 0);
  EXPECT_EQ(cleared.out, "null\n");
}

TEST(IpcCommandsTest, FolderPickerAnswersFromTheQaFileWithTheGameFolderTexts) {
  IpcHome home(false);
  // The temporary stream is flushed and closed at the end of this statement, before the first
  // call. The answers are used in order: the first gives a path, and the second has no path and
  // reads as a cancel.
  std::ofstream(home.qa_dir() / "qa-dialog-answers.json")
      << R"([{"dialog":"folder","path":"/games/cs2"},{"dialog":"folder"}])";
  // english:true selects the English dialog texts. The second call omits it and gets the Russian
  // title.
  auto picked = home.call("choose_cs2_folder", R"({"english":true})");
  EXPECT_EQ(picked.exit_code, 0);
  EXPECT_EQ(picked.out, "\"/games/cs2\"\n");
  auto cancelled = home.call("choose_cs2_folder", "{}");
  EXPECT_EQ(cancelled.exit_code, 0);
  EXPECT_EQ(cancelled.out, "null\n");

  // The log holds one JSON object per dialog shown, in call order.
  std::ifstream log(home.qa_dir() / "qa-dialog-log.jsonl");
  std::string first, second;
  std::getline(log, first);
  std::getline(log, second);
  const auto english = nlohmann::json::parse(first);
  EXPECT_EQ(english["title"], "Installed CS2 folder");
  EXPECT_EQ(english["acceptLabel"], "Select folder");
  EXPECT_EQ(english["owner"], "main");
  EXPECT_EQ(nlohmann::json::parse(second)["title"], "Папка установленной CS2");
}

// Argument decoding fails before the command body runs. The error names the argument and the
// command, then gives the decoder's reason: a missing key, a missing field, a wrong array length
// (the record also reads as a 2-element sequence), a wrong type, or an unknown enum variant.
TEST(IpcCommandsTest, RequestRecordsAreReadByTheRecordRules) {
  IpcHome home(false);
  struct Case {
    std::string command;
    std::string json;
    std::string out;
  };
  const Case cases[] = {
      {"prepare_local_model", "{}",
       "invalid args `request` for command `prepare_local_model`: command prepare_local_model missing required key "
       "request\n"},
      {"prepare_local_model", R"({"request":{}})",
       "invalid args `request` for command `prepare_local_model`: missing field `definitionIndex`\n"},
      {"prepare_local_model", R"({"request":[7]})",
       "invalid args `request` for command `prepare_local_model`: invalid length 1, expected struct "
       "LocalModelRequest with 2 elements\n"},
      {"prepare_local_agent", R"({"request":"agent"})",
       "invalid args `request` for command `prepare_local_agent`: invalid type: string \"agent\", expected struct "
       "LocalAgentRequest\n"},
      {"begin_model_export", R"({"request":{"name":"a","format":"obj","files":[]}})",
       "invalid args `request` for command `begin_model_export`: unknown variant `obj`, expected one of `glb`, "
       "`gltf`, `fbx`, `dae`\n"},
      // A well-formed request reaches the body, which finds no game in this home.
      {"prepare_local_model", R"({"request":{"definitionIndex":7,"paintIndex":null}})",
       "Архив установленной CS2 не найден в библиотеках Steam\n"},
  };
  // Each case must exit 1 and print exactly the expected text on stdout.
  for (const auto& c : cases) {
    auto result = home.call(c.command, c.json);
    EXPECT_EQ(result.exit_code, 1) << c.command << " " << c.json;
    EXPECT_EQ(result.out, c.out) << c.command << " " << c.json;
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The weapon road end to end through the program's own caller: build, reuse, read the model bytes.
TEST(IpcCommandsTest, WeaponModelIsPreparedOnceAndReadAsOneGlb) {
  IpcHome home(true);
  const auto call_log = home.home() / "standin-calls.jsonl";
  // This repeats IpcHome's environment plus the call log, because IpcHome::call cannot add
  // variables.
  const std::map<std::string, std::string> env = {{"HOME", home.home().string()},
                                                  {"VELMORA_QA_DATA_DIR", home.qa_dir().string()},
                                                  {"XDG_CONFIG_HOME", (home.home() / "config").string()},
                                                  {"VELMORA_STANDIN_CALL_LOG", call_log.string()}};
  auto prepare = [&] {
    return testing::run_process({ipc_program, "prepare_local_model", R"({"request":{"definitionIndex":7}})"}, env,
                                {"XDG_DATA_HOME"});
  };
  auto first = prepare();
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const auto answer = nlohmann::json::parse(first.out);
  const std::string key = answer.at("key");
  // The key is 20 characters long and ends in -7-0, which begins with the requested definition
  // index 7; paintIndex was left out of the request.
  EXPECT_TRUE(key.size() == 20 && key.ends_with("-7-0")) << key;
  EXPECT_EQ(answer.at("model"), "model");

  // Size in bytes after the build; an unchanged size after the second prepare is the proof of
  // reuse.
  const auto calls_after_build = testing::read_file(call_log).size();
  auto second = prepare();
  ASSERT_EQ(second.exit_code, 0) << second.out;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(testing::read_file(call_log).size(), calls_after_build) << "a reused entry runs no decompiler";

  const auto out = home.home() / "m.glb";
  // --out comes before the command name, and the asset bytes go to that file rather than to
  // stdout.
  auto read = testing::run_process(
      {ipc_program, "--out", out.string(), "read_local_model", nlohmann::json{{"key", key}, {"asset", "model"}}.dump()},
      env, {"XDG_DATA_HOME"});
  ASSERT_EQ(read.exit_code, 0) << read.out;
  const std::string glb = testing::read_file(out);
  // A binary glTF file opens with a 12-byte header whose first four bytes are the magic "glTF".
  ASSERT_GE(glb.size(), 12u);
  EXPECT_EQ(glb.substr(0, 4), "glTF");
}

}  // namespace
}  // namespace velmora
