// Library clips prepared for a prepared agent with the decompiler stand-in: request ids, cancel,
// reuse, the exported path, the weapon flag and the QA caller's multi-call form.
#include "local_models/agent_clip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "glb/glb_file.h"
#include "glb/glb_fixtures.h"
#include "local_game.h"
#include "local_models/agent_library.h"
#include "local_models/commands.h"
#include "support/blender.h"
#include "support/programs.h"

namespace velmora {

using local_models::agent_clip_key;
using local_models::cancel_agent_clip_request;
using local_models::classify_agent_clip;
using local_models::local_agent_animation_library_command;
using local_models::prepare_local_agent_clip_command;
using local_models::prepare_local_agent_command;
using local_models::register_agent_clip_request;
using local_models::SharedCancelFlag;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::ipc_program;
// The synthetic game lists this clip; the tests expect its non-additive variant, the next path, to
// be the one handed to the export run.
const std::string idle_ak = "animation/anims/world/rifle/rifle_ak/idle_ak.vnmclip_c";
const std::string idle_ak_non_additive = "animation/anims/world/rifle/rifle_ak/idle_ak.vnmclip+non_additive.vnmclip_c";
const std::string idle_ak_id = "clip-0f30e16fe2ce5e21";
// The export of this path runs long enough that a cancel can arrive while it is still going.
const std::string slow_clip = "animation/anims/world/velmora/slow_pose.vnmclip_c";

// A clip's id comes from its path alone, so empty references, listed set and tables are enough to
// get the id the library gives that path.
std::string clip_id_of(const std::string& path) { return classify_agent_clip(path, {}, {}, {}, {}).id; }

// Ids of 81 characters, empty ids, and ids with a dot or a space are refused, while 80 characters
// pass. A second registration of an id that is still live is refused. Ending a registration both
// sets its flag and frees the id.
TEST(AgentClipRequests, RequestIdsAreCheckedAndRegisteredOnce) {
  // The 81-character id is one past the 80-character id that is accepted below.
  for (const std::string& id : {std::string(81, 'a'), std::string(), std::string("a.b"), std::string("a b")}) {
    auto refused = register_agent_clip_request(id);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error(), "Некорректный идентификатор запроса анимации");
  }
  // The flag is declared outside the block so that it outlives the registration and can still be
  // read after the block ends.
  SharedCancelFlag flag;
  {
    auto first = register_agent_clip_request(std::string(80, 'a'));
    ASSERT_TRUE(first) << first.error();
    flag = first->flag();
    auto twice = register_agent_clip_request(std::string(80, 'a'));
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "Этот запрос анимации уже выполняется");
    // A live registration's flag stays clear until it is cancelled or ended.
    EXPECT_FALSE(flag->load());
  }
  // Ending a registration sets its flag and frees its id.
  EXPECT_TRUE(flag->load());
  // The temporary registration made here ends with the full expression, which frees the id again.
  EXPECT_TRUE(register_agent_clip_request(std::string(80, 'a')));
  // A cancel of an id that is not running changes nothing for a later request with that id.
  EXPECT_TRUE(cancel_agent_clip_request("later-1"));
  EXPECT_TRUE(cancel_agent_clip_request("not valid."));
  auto later = register_agent_clip_request("later-1");
  ASSERT_TRUE(later);
  // The earlier cancel of "later-1" left no mark, so the new registration starts uncancelled.
  EXPECT_FALSE(later->cancelled());
  EXPECT_TRUE(cancel_agent_clip_request("later-1"));
  EXPECT_TRUE(later->cancelled());
}

// The expected key is the stamp 0x1234 written as 16 zero-padded hex digits, then "-d1-", then 16
// hex digits of a hash over the remaining arguments.
TEST(AgentClipRequests, ClipKeyHashMatchesCPythonSipHash13) {
  // hash(b"...") of CPython 3.11 with PYTHONHASHSEED=0 is SipHash-1-3 with a zero key:
  // -3914886815621347760 for these bytes, 0xc9ab872ee3078650 as unsigned.
  EXPECT_EQ(agent_clip_key(0x1234, "0123456789abcdef-c4-0123456789abcdef", idle_ak_id, idle_ak_non_additive, true),
            "0000000000001234-d1-c9ab872ee3078650");
}

// One synthetic game is written for the whole suite, and each test gets its own fresh data folder.
class AgentClipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The pid suffix keeps test processes that run side by side on separate game folders. The path
    // lives on the heap and is deleted in TearDownTestSuite.
    home_ = new fs::path(fs::temp_directory_path() / ("velmora-agent-clip-game-" + std::to_string(::getpid())));
    // Clears whatever an earlier run with the same pid left behind.
    fs::remove_all(*home_);
    ASSERT_TRUE(testing::write_full_local_game(*home_));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*home_);
    delete home_;
  }
  void SetUp() override {
    data_ = work_.path() / "velmora-qa-x";
    environment_ = std::make_unique<testing::LocalGameEnvironment>(*home_, data_);
  }

  // Prepared models live here under their keys, next to any "stage-" folders a build uses.
  fs::path root() const { return data_ / "local-models-v1"; }

  // Returns the prepared agent's cache key. A failure is recorded through EXPECT and yields an
  // empty string, so the caller carries on.
  std::string prepare_agent(std::optional<std::uint32_t> weapon) {
    // Only the prop id and the weapon are given; the other three optional fields stay empty.
    auto answer = prepare_local_agent_command({"agent-5205", weapon, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_TRUE(answer) << answer.error();
    return answer ? json::parse(*answer)["key"].get<std::string>() : std::string();
  }

  // One whole request as the command runs it: registered, built, registration ended.
  Result<std::string> prepare_clip(const std::string& key, const std::string& clip_id, const std::string& id = "r1") {
    // Registrations are made and ended one after another, so several calls can reuse the id "r1".
    auto registration = register_agent_clip_request(id);
    if (!registration) return fail(registration.error());
    // The registration ends when this function returns, which is after the command has finished.
    // Setting its flag at that point cancels nothing.
    return prepare_local_agent_clip_command({key, clip_id, id}, registration->flag());
  }

  // Each non-empty line of the environment's log is one recorded external run, stored as a JSON
  // object.
  std::vector<json> call_log() const {
    std::vector<json> calls;
    std::ifstream in(environment_->call_log());
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) calls.push_back(json::parse(line));
    return calls;
  }

  // A "stage-" folder left in root means a build did not remove its staging. A missing root counts
  // as nothing left.
  bool stage_folder_left() const {
    if (!fs::exists(root())) return false;
    for (const auto& entry : fs::directory_iterator(root()))
      if (entry.path().filename().string().starts_with("stage-")) return true;
    return false;
  }

  static fs::path* home_;
  testing::TempDir work_;
  fs::path data_;
  std::unique_ptr<testing::LocalGameEnvironment> environment_;
};

fs::path* AgentClipTest::home_ = nullptr;

// Returns the names of the nodes targeted by the first animation's channels, with "" for a node
// that has no name. This assumes at least one animation exists.
std::vector<std::string> animated_node_names(const json& tree) {
  std::vector<std::string> names;
  for (const auto& channel : tree["animations"][0]["channels"])
    names.push_back(tree["nodes"][channel["target"]["node"].get<std::size_t>()].value("name", ""));
  return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(AgentClipTest, TheLibraryCommandAnswersTheSyntheticGamesClips) {
  auto answer = local_agent_animation_library_command({"agent-5205", 7});
  ASSERT_TRUE(answer) << answer.error();
  // The raw prefix is checked, not just the parsed JSON, so key order matters.
  EXPECT_TRUE(answer->starts_with("{\"clips\":["));
  // Each part is matched as an exact substring, so field order and escaping count. "\xc2\xb7" is
  // the UTF-8 form of U+00B7, the middle dot in the non-additive label.
  for (const std::string& part :
       {std::string(
            R"({"id":"clip-0f30e16fe2ce5e21","path":"animation/anims/world/rifle/rifle_ak/idle_ak.vnmclip_c",)"
            R"("label":"idle ak","group":"world","category":"rifle","gear":"rifle",)"
            R"("weaponDefinitionIndexes":[7],"secondarySkeletons":["animation/skeletons/weapons/ak47.vnmskel"],)"
            R"("additive":true,"nonAdditivePath":")" +
            idle_ak_non_additive + "\"}"),
        std::string("\"label\":\"idle ak \xc2\xb7 non additive\""),
        std::string(R"({"path":"animation/anims/misc/pose_without_skeleton.vnmclip_c","reason":"missingSkeleton"})"),
        std::string(R"({"path":"animation/anims/chicken/world/chick_idle01.vnmclip_c","reason":"incompatibleSkeleton",)"
                    R"("skeleton":"animation/skeletons/chicken/chicken.vnmskel"})")}) {
    EXPECT_NE(answer->find(part), std::string::npos) << part;
  }
  const json library = json::parse(*answer);
  std::vector<std::string> paths;
  // Clips must come sorted by path, and the path containing a space must be left out of the list.
  for (const auto& clip : library["clips"]) paths.push_back(clip["path"]);
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  EXPECT_FALSE(contains(paths, "animation/anims/misc/bad path/unsafe.vnmclip_c"));

  struct Refused {
    records::AgentLibraryRequest request;
    const char* text;
  };
  // Prop ids that do not name an agent with a local model are refused, and so are weapon indexes
  // 49 and 5030 for this agent. Index 0 is accepted at the end.
  for (const Refused& refused : {
           Refused{{"agent", std::nullopt}, "Сначала выберите агента с локальной моделью"},
           Refused{{"agent-", std::nullopt}, "Сначала выберите агента с локальной моделью"},
           Refused{{"agent-1", std::nullopt}, "Сначала выберите агента с локальной моделью"},
           Refused{{"agent-5205", 49}, "Выбранная модель оружия недоступна"},
           Refused{{"agent-5205", 5030}, "Выбранная модель оружия недоступна"},
       }) {
    auto failed = local_agent_animation_library_command(refused.request);
    ASSERT_FALSE(failed) << refused.request.prop_id;
    EXPECT_EQ(failed.error(), refused.text);
  }
  EXPECT_TRUE(local_agent_animation_library_command({"agent-5205", 0}));
}

TEST_F(AgentClipTest, AClipNeedsTheAgentPreparedInThisProcess) {
  // One ipc_program run prepares the agent and exits. The clip request in a second process is
  // refused with exit code 1, because that process has not prepared the agent.
  const auto built = testing::run_process(
      {ipc_program, "prepare_local_agent", R"({"request":{"propId":"agent-5205","weaponDefinitionIndex":7}})"});
  ASSERT_EQ(built.exit_code, 0) << built.err;
  const std::string key = json::parse(built.out)["key"];
  const auto clip =
      testing::run_process({ipc_program, "prepare_local_agent_clip",
                            json({{"request", {{"key", key}, {"clipId", idle_ak_id}, {"requestId", "r1"}}}}).dump()});
  EXPECT_EQ(clip.exit_code, 1);
  EXPECT_EQ(clip.out, "Сначала откройте агента\n");
  // This process also lacks the agent, yet the answer is the request-id text, so the request id is
  // checked before the agent.
  const auto malformed =
      testing::run_process({ipc_program, "prepare_local_agent_clip",
                            json({{"request", {{"key", key}, {"clipId", idle_ak_id}, {"requestId", "a.b"}}}}).dump()});
  EXPECT_EQ(malformed.out, "Некорректный идентификатор запроса анимации\n");

  // In one process of calls the gear table knows the agent.
  const fs::path calls = work_.path() / "ipc-calls.jsonl";  // "calls.jsonl" is the stand-in's log
  // The three calls are separated by a blank line, and the output still holds exactly three answer
  // lines, so --calls mode skips blank input lines.
  std::ofstream(calls)
      << R"({"command":"prepare_local_agent","args":{"request":{"propId":"agent-5205","weaponDefinitionIndex":7}}})"
      << "\n\n"
      << json({{"command", "prepare_local_agent_clip"},
               {"args", {{"request", {{"key", key}, {"clipId", idle_ak_id}, {"requestId", "r1"}}}}}})
             .dump()
      << "\n"
      << R"({"command":"cancel_local_agent_clip","args":{"requestId":"r1"}})"
      << "\n";
  const auto run = testing::run_process({ipc_program, "--calls", calls.string()});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  std::istringstream lines(run.out);
  std::string agent_line, clip_line, cancel_line;
  std::getline(lines, agent_line);
  std::getline(lines, clip_line);
  std::getline(lines, cancel_line);
  EXPECT_EQ(json::parse(agent_line)["key"], key);
  // The clip's key has the same shape as agent_clip_key's result: 16 hex digits, "-d1-", then 16
  // hex digits.
  EXPECT_TRUE(std::regex_match(
      clip_line, std::regex(R"(\{"key":"[0-9a-f]{16}-d1-[0-9a-f]{16}","asset":"model","clipName":"clip"\})")))
      << clip_line;
  // The cancel answers JSON null. Request "r1" has already ended by then, so the cancel changes
  // nothing.
  EXPECT_EQ(cancel_line, "null");
  // The clip's non-additive form is what the decompiler exported.
  const auto log = call_log();
  ASSERT_FALSE(log.empty());
  // The last logged run is the clip export, and its argv must name the non-additive path.
  const auto& argv = log.back()["argv"];
  EXPECT_NE(std::find(argv.begin(), argv.end(), json(idle_ak_non_additive)), argv.end()) << argv.dump();
  EXPECT_FALSE(stage_folder_left());
}

// Whether some process has `text` in its arguments (a decompiler exporting that resource).
// A process whose command line names both texts: the clip and this test's own cache folder, so an
// export of the same clip by a test running beside this one does not count.
bool process_running_with(const std::string& text, const std::string& also) {
  // The error_code overload turns an unreadable /proc into an empty loop instead of an exception,
  // so the function returns false.
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    std::ifstream cmdline(process.path() / "cmdline");
    // cmdline holds the arguments separated by NUL bytes, and both texts are searched for anywhere
    // in those raw bytes.
    const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (args.find(text) != std::string::npos && args.find(also) != std::string::npos) return true;
  }
  return false;
}

TEST_F(AgentClipTest, CancellingTheSleepingExportStopsItAtOnce) {
  const std::string key = prepare_agent(std::nullopt);
  auto registration = register_agent_clip_request("slow");
  ASSERT_TRUE(registration);
  // The answer starts as a failure, so it stays one if the thread never assigns it.
  Result<std::string> answer = fail("not run");
  // The command blocks for the length of the export, so it runs on its own thread. The lambda
  // captures by reference, and the thread is joined on every path before those locals go away.
  std::thread request([&] {
    answer = prepare_local_agent_clip_command({key, clip_id_of(slow_clip), "slow"}, registration->flag());
  });
  // The stand-in sleeps for 30 s while it exports the slow clip.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!process_running_with(slow_clip, root().string()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!process_running_with(slow_clip, root().string())) {
    // The thread is joined before FAIL returns, because destroying a joinable std::thread calls
    // std::terminate.
    request.join();
    FAIL() << "the slow export never started";
  }
  const auto cancelled_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(cancel_agent_clip_request("slow"));
  request.join();
  // The time is measured from the cancel to the join. It must stay under 5 s, far below the
  // export's own sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(5));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Загрузка анимации отменена");
  EXPECT_FALSE(stage_folder_left());
  // No stand-in is left running that export. A killed process can take a moment to leave the
  // process table on a busy machine; a leaked one would sleep on for half a minute.
  const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (process_running_with(slow_clip, root().string()) && std::chrono::steady_clock::now() < gone_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(process_running_with(slow_clip, root().string()));
}

// Every GLB written here passes the validator and imports in Blender, in one Blender run.
TEST_F(AgentClipTest, TheWeaponFlagDecidesWhetherTheClipMovesTheWeapon) {
  // The same agent is prepared once with weapon 7 and once without a weapon, giving two distinct
  // agent keys.
  const std::string armed = prepare_agent(7);
  const std::string unarmed = prepare_agent(std::nullopt);
  auto with_weapon = prepare_clip(armed, idle_ak_id);
  ASSERT_TRUE(with_weapon) << with_weapon.error();
  auto without_weapon = prepare_clip(unarmed, idle_ak_id);
  ASSERT_TRUE(without_weapon) << without_weapon.error();
  const std::string armed_key = json::parse(*with_weapon)["key"];
  const std::string unarmed_key = json::parse(*without_weapon)["key"];
  // The weapon choice is part of the clip's key, so the same clip yields two different entries.
  EXPECT_NE(armed_key, unarmed_key);

  // The same clip for the same agent is the same entry, reused without the decompiler.
  const std::size_t calls = environment_->calls();
  auto again = prepare_clip(armed, idle_ak_id);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *with_weapon);
  EXPECT_EQ(environment_->calls(), calls);

  // An id of the right shape that no listed clip has is refused.
  auto unknown = prepare_clip(armed, "clip-0000000000000000");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Анимация не найдена в локальном архиве CS2");

  std::vector<fs::path> files;
  for (const std::string& key : {armed_key, unarmed_key}) files.push_back(root() / key / "model.glb");
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto document = glb::load_glb_document(files[i]);
    ASSERT_TRUE(document) << document.error();
    const json& tree = document->json();
    EXPECT_FALSE(tree.contains("meshes"));
    ASSERT_EQ(tree["animations"].size(), 1u);
    EXPECT_EQ(tree["animations"][0]["name"], "clip");
    // Only the armed file, i == 0, animates the "bolt" node.
    EXPECT_EQ(contains(animated_node_names(tree), "bolt"), i == 0);
    EXPECT_EQ(testing::validator_errors(files[i]), "") << files[i];
  }
  // Both files are imported in a single Blender run, which must produce one action per file.
  const auto imported = testing::blender_import(files);
  ASSERT_EQ(imported.exit_code, 0) << imported.log;
  EXPECT_EQ(imported.actions.size(), files.size()) << imported.log;
}

}  // namespace
}  // namespace velmora
